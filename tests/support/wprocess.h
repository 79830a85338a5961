// Helpers of the Win32 test programs: starting programs with exact command
// lines, files and folders, and waiting with a deadline.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace wtest {

// A Unix path given on the test's command line ("/work/x") in the form that
// the Windows programs see it ("Z:\work\x"); a Windows path stays.
std::string WindowsPath(const std::string& path);

// Starts `commandLine` exactly as given (CreateProcessA, no handles
// inherited, no window shown). Returns the process handle or null.
HANDLE StartProcess(const std::string& commandLine);

// Starts a program, waits up to `timeoutMs` for it to end and gives its exit
// status. Returns false when it could not start or did not end in time (it is
// then terminated).
bool RunAndWait(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode);

// Polls `condition` every 20 ms until it holds or `timeoutMs` has passed.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Files and folders. Paths are Windows paths.
bool WriteBytes(const std::string& path, const std::string& bytes);
bool ReadBytes(const std::string& path, std::string* bytes);
bool FileExists(const std::string& path);
bool MakeFolders(const std::string& path);
void RemoveTree(const std::string& path);

// A new empty folder under the Windows temporary folder, named after `name`.
std::string FreshFolder(const std::string& name);

// Holds a file open from another process with the given share mode (0, or
// FILE_SHARE_READ | FILE_SHARE_WRITE), the way another program would, until
// the object is destroyed. `held()` tells whether the holder got the file.
class FileHolder {
 public:
  FileHolder(const std::string& holderExe, const std::string& path, DWORD shareMode);
  ~FileHolder();
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  bool held() const { return Held; }

 private:
  HANDLE Process = nullptr;
  std::string ReadyFile;
  bool Held = false;
};

}  // namespace wtest
