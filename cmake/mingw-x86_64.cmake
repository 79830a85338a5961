# The same sources for x86_64 Windows, for testing under a 64-bit Wine on
# kernels that cannot run Wine's 32-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
