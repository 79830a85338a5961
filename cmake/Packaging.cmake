# The native scanner as a Debian package: tarvix-scan in /usr/bin, its man
# page made from docs/tarvix-scan.1.scd with scdoc, the README and its guides
# (docs/*.md, with their pictures), a copyright file and a changelog under /usr/share/doc/tarvix-scan, dependencies found by
# dpkg-shlibdeps, the version from project(). CPack's DEB generator makes it:
# `scripts/build.sh package`. The tests of the man page, the package and the
# fleet playbook are in tests/package. Native build only.
if(WIN32)
  return()
endif()

set(TARVIX_PACKAGE tarvix-scan)
set(TARVIX_PACKAGE_DOCS share/doc/${TARVIX_PACKAGE})

add_subdirectory(${CMAKE_SOURCE_DIR}/docs ${CMAKE_BINARY_DIR}/docs)

# Debian's changelog of a native package: changelog.gz, compressed with no
# time stamp. Its date honours SOURCE_DATE_EPOCH.
string(TIMESTAMP TARVIX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${changelog} @ONLY)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND gzip -9nkf ${changelog}
  DEPENDS ${changelog}
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(tarvix-scan-changelog ALL DEPENDS ${changelog}.gz)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${changelog}.gz
  DESTINATION ${TARVIX_PACKAGE_DOCS})
# The guides and the pictures they show beside the README, as in the source
# tree, so that its links lead to them.
file(GLOB guides CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png
     ${CMAKE_SOURCE_DIR}/docs/*.svg)
install(FILES ${guides} DESTINATION ${TARVIX_PACKAGE_DOCS}/docs)

# The services: a watch and a daily scan over the folders set in
# /etc/default/tarvix-scan (a conffile, as is the watch log's logrotate file);
# none is enabled by the package, nor the mail filter, which listens on the
# socket set there. Their quarantine folder comes from a
# tmpfiles.d entry, made at install by the postinst; a purge takes the logs.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/tarvix-scan-watch.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/tarvix-scan.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/tarvix-scan-milter.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/tarvix-scan.timer
        DESTINATION /lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/etc/default DESTINATION /etc/default RENAME ${TARVIX_PACKAGE})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/etc/logrotate DESTINATION /etc/logrotate.d RENAME ${TARVIX_PACKAGE})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tmpfiles/tarvix-scan.conf DESTINATION /usr/lib/tmpfiles.d)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/sysusers/tarvix-scan.conf DESTINATION /usr/lib/sysusers.d)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARVIX_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varden solutions <tarvix@varden.example>")
set(CPACK_PACKAGE_VENDOR "Varden solutions")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and remove the files of the Tarvix worm")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.varden.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The control file's long description (CPack indents it under the summary).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tarvix-scan finds the two files of the Tarvix mass-mailing worm, its
program file and its mIRC script, by their exact signature, and removes
them. It is made for cleaning Windows disks mounted on Linux systems, file
servers and shares: it never follows a symbolic link, never opens anything
but a regular file, and removes only the very file that it checked, even
while the tree changes under it. It writes a log, and JSON Lines for other
programs.")
include(CPack)

add_subdirectory(${CMAKE_SOURCE_DIR}/tests/package ${CMAKE_BINARY_DIR}/tests/package)
