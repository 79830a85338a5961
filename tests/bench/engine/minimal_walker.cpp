// Only the unavoidable work per file, for comparison: find, open, read 64
// bytes, size, close.  minimal_walk_bench <folder>
#include <windows.h>

#include <string>

#include "bench_clock.h"
#include "wprocess.h"

namespace {

// Returns the count of non-folder entries under `folder`, recursing into subfolders; a folder that
// cannot be listed gives 0.
long Walk(const std::string& folder) {
  long files = 0;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::string child = folder + "\\" + entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Skips every folder whose name starts with a dot, which covers "." and ".." but also names
      // such as ".git".
      if (entry.cFileName[0] != '.') files += Walk(child);
      continue;
    }
    // Counted before the open, so a file that cannot be opened still counts.
    ++files;
    HANDLE file = CreateFileA(child.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    char header[64];
    DWORD got = 0;
    DWORD high = 0;
    // The results are ignored: the read and the size query are made only for their cost.
    ReadFile(file, header, sizeof header, &got, nullptr);
    GetFileSize(file, &high);
    CloseHandle(file);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const BenchClock clock;
  const long files = Walk(wtest::WindowsPath(argv[1]));
  PrintFigures("minimal walker under Wine", files, clock.Seconds());
  return 0;
}
