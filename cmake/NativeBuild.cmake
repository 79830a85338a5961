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

# libFuzzer targets need clang; each one gets a bounded ctest run.
function(add_fuzz_test name seconds)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${seconds} -print_final_stats=1 ${corpus}
                                    ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
endfunction()
