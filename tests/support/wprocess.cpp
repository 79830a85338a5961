#include "wprocess.h"

#include <cstdio>

namespace wtest {

std::string WindowsPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string result = "Z:" + path;
  for (char& c : result) {
    if (c == '/') c = '\\';
  }
  return result;
}

HANDLE StartProcess(const std::string& commandLine) {
  std::string line = commandLine;  // CreateProcessA may write to it
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return nullptr;
  }
  CloseHandle(info.hThread);
  return info.hProcess;
}

bool RunAndWait(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode) {
  HANDLE process = StartProcess(commandLine);
  if (process == nullptr) return false;
  bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process, 255);
  GetExitCodeProcess(process, exitCode);
  CloseHandle(process);
  return ended;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(20);
  }
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return done && written == bytes.size();
}

bool ReadBytes(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes->append(buffer, got);
  CloseHandle(file);
  return true;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeFolders(const std::string& path) {
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

std::string FreshFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string path = std::string(temp) + "tarvix-" + name;
  RemoveTree(path);
  MakeFolders(path);
  return path;
}

FileHolder::FileHolder(const std::string& holderExe, const std::string& path, DWORD shareMode) {
  // The ready file lies outside any tree under test.
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  char name[64];
  static unsigned serial = 0;
  std::snprintf(name, sizeof name, "tarvix-held-%lu-%u", GetCurrentProcessId(), ++serial);
  ReadyFile = std::string(temp) + name;
  DeleteFileA(ReadyFile.c_str());
  char share[16];
  std::snprintf(share, sizeof share, "%lu", shareMode);
  Process = StartProcess("\"" + holderExe + "\" \"" + path + "\" " + share + " \"" + ReadyFile + "\"");
  if (Process == nullptr) return;
  WaitUntil([&] { return FileExists(ReadyFile) || WaitForSingleObject(Process, 0) == WAIT_OBJECT_0; }, 20000);
  Held = FileExists(ReadyFile);
}

FileHolder::~FileHolder() {
  if (Process != nullptr) {
    TerminateProcess(Process, 0);
    WaitForSingleObject(Process, 10000);
    CloseHandle(Process);
  }
  DeleteFileA(ReadyFile.c_str());
}

}  // namespace wtest
