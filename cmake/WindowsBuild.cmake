# Flags of the cross build: warnings as errors, no exceptions and no RTTI (the
# program throws nothing and carries its own class information), and the C++
# runtime linked in so that the program needs only the system's DLLs.
enable_language(RC)
add_compile_options(-Wall -Wextra -Werror -fno-exceptions -fno-rtti)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:MinSizeRel>:-s>)

# Win32 test programs run under Wine; ctest prefixes each with this script.
# Only the build whose architecture this machine's Wine runs registers them.
option(TARVIX_WINE_TESTS "Register the tests that run under Wine" OFF)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-env.sh exec)
include(WineTests)
