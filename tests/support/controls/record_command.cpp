// Stands in for a browser: appends the command line it was started with, and
// a line feed, to the file named by TARVIX_RECORD_FILE. It uses nothing but
// kernel32, so starting it brings up no console and no window station.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("TARVIX_RECORD_FILE", path, sizeof path);
  if (length == 0 || length >= sizeof path) return 1;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const char* line = GetCommandLineA();
  DWORD written = 0;
  BOOL done = WriteFile(file, line, lstrlenA(line), &written, nullptr) && WriteFile(file, "\n", 1, &written, nullptr);
  CloseHandle(file);
  return done ? 0 : 1;
}
