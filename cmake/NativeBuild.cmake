# Flags of the native build. The portable rules are tested here under
# AddressSanitizer and UndefinedBehaviorSanitizer; a build for benchmarks or
# for installing the native scanner turns them off.
option(TARVIX_SANITIZE "Build with AddressSanitizer and UBSan" ON)
add_compile_options(-Wall -Wextra -Werror -fno-exceptions)
if(TARVIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# Native unit tests: one executable per area, discovered test by test.
function(add_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()

# libFuzzer targets need clang. A fuzz target learns from the coverage of the
# code it calls only where that code is built with -fsanitize=fuzzer-no-link,
# so it links fuzz-only copies of the project's libraries (and of the
# libraries they use), built from the same sources with that flag; the unit
# tests and programs keep the libraries as they are. Each target gets a
# deterministic ctest run (fuzz_gate.sh): its seeds in corpus/<name> when
# there are any, then <runs> inputs from a fixed seed.
#
#   add_fuzz_test(<name> <runs> <sources>... [LIBRARIES <library>...])
function(add_fuzz_test name runs)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBRARIES" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  foreach(library IN LISTS F_LIBRARIES)
    fuzz_copy_of(${library} linked)
    target_link_libraries(${name} PRIVATE ${linked})
  endforeach()
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(NOT IS_DIRECTORY ${seeds})
    set(seeds)
  endif()
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/fuzz_gate.sh $<TARGET_FILE:${name}>
                                ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus ${runs} ${seeds})
endfunction()

# Sets `result` to what a fuzz target links in place of `item`: the fuzz copy
# of a library built here (made on first use), anything else as it is.
function(fuzz_copy_of item result)
  set(${result} ${item} PARENT_SCOPE)
  if(NOT TARGET ${item})
    return()
  endif()
  get_target_property(imported ${item} IMPORTED)
  get_target_property(type ${item} TYPE)
  if(imported OR NOT type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
    return()
  endif()
  set(copy ${item}_fuzz)
  set(${result} ${copy} PARENT_SCOPE)
  if(TARGET ${copy})
    return()
  endif()

  get_target_property(sources ${item} SOURCES)
  get_target_property(folder ${item} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
    list(APPEND paths ${source})
  endforeach()
  string(REGEX REPLACE "_LIBRARY$" "" kind ${type})
  add_library(${copy} ${kind} ${paths})
  target_compile_options(${copy} PRIVATE -fsanitize=fuzzer-no-link)
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${item} ${property})
    if(value)
      set_property(TARGET ${copy} PROPERTY ${property} ${value})
    endif()
  endforeach()
  get_target_property(uses ${item} LINK_LIBRARIES)
  if(uses)
    foreach(used IN LISTS uses)
      fuzz_copy_of(${used} linked)
      target_link_libraries(${copy} PUBLIC ${linked})
    endforeach()
  endif()
endfunction()
