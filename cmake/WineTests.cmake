# Registration of tests that run under Wine.
#
# Every ctest run starts one prefix (see scripts/wine-env.sh) and one wineserver inside the build
# tree (fixture "wine"), and one Xvfb display for tests with windows (fixture
# "display"); both are removed when the run ends. The tests share that prefix
# and its registry, so they take one lock and run one at a time.
set(TARVIX_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(TARVIX_WINE_ARCH win64)
else()
  set(TARVIX_WINE_ARCH win32)
endif()
set(TARVIX_WINE_VARS "TARVIX_WINE_STATE=${TARVIX_WINE_STATE};TARVIX_WINE_ARCH=${TARVIX_WINE_ARCH}")

# add_wine_test() does nothing in a build whose tests are not run here.
if(NOT TARVIX_WINE_TESTS)
  function(add_wine_test)
  endfunction()
  return()
endif()
set(TARVIX_WINE_ENV ${CMAKE_SOURCE_DIR}/scripts/wine-env.sh)

add_test(NAME wine.start COMMAND ${TARVIX_WINE_ENV} start)
add_test(NAME wine.stop COMMAND ${TARVIX_WINE_ENV} stop)
add_test(NAME display.start COMMAND ${TARVIX_WINE_ENV} start-display)
add_test(NAME display.stop COMMAND ${TARVIX_WINE_ENV} stop-display)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(display.start PROPERTIES FIXTURES_SETUP display)
set_tests_properties(display.stop PROPERTIES FIXTURES_CLEANUP display)
# The prefix's desktop process starts with the prefix and keeps the display
# that it found then, so the display comes first when a run has one.
set_tests_properties(wine.start PROPERTIES DEPENDS display.start)
set_tests_properties(wine.start wine.stop display.start display.stop PROPERTIES
  ENVIRONMENT "${TARVIX_WINE_VARS}" TIMEOUT 180)

# add_wine_test(NAME <name> COMMAND <target or program> [args...]
#               [DISPLAY] [TIMEOUT <seconds>])
# A target named first in COMMAND runs under Wine; a script runs as it is and
# finds the prefix through TARVIX_WINE_STATE and scripts/wine-env.sh.
function(add_wine_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "COMMAND" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set(fixtures wine)
  if(T_DISPLAY)
    list(APPEND fixtures display)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED "${fixtures}"
    RESOURCE_LOCK wineprefix
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${TARVIX_WINE_VARS};TARVIX_WINE_ENV=${TARVIX_WINE_ENV}")
endfunction()
