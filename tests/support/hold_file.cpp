// Holds a file open the way another program would, so that tests can make
// deleting or opening it fail:  hold_file <path> <share mode> <ready file>
// The ready file is written once the file is open; the holder then waits
// until it is ended. It exits 1 at once when the file cannot be opened.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const DWORD share = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  Sleep(INFINITE);
  return 0;
}
