// The engine's platform operations on Win32. Everything here is also on the
// 95/98/Me family: GetFileSize rather than GetFileSizeEx, no ReplaceFile; its
// kernel has the UTF-16 listing calls as stubs only, so they are called on
// the NT family alone.
#include <windows.h>

#include "ansi_text.h"
#include "platform.h"

namespace platform {

namespace {

HANDLE AsHandle(FileRef file) { return static_cast<HANDLE>(file); }

// CreateFileA and FindFirstFile report failure as INVALID_HANDLE_VALUE rather than null, so this
// mapping lets callers test a FileRef against nullptr.
FileRef FromHandle(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

void CopyAttributes(DWORD attributes, FoundEntry* entry) {
  entry->isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void CopyEntry(const WIN32_FIND_DATAA& data, FoundEntry* entry) {
  entry->name = data.cFileName;
  CopyAttributes(data.dwFileAttributes, entry);
}

void CopyEntry(const WIN32_FIND_DATAW& data, FoundEntry* entry) {
  entry->name = AnsiFromWide(data.cFileName);
  CopyAttributes(data.dwFileAttributes, entry);
}

// The NT family lists in UTF-16 and each name is converted whole into the
// ANSI code page. The ANSI listing converts into a buffer of MAX_PATH bytes
// and cuts a longer name, such as 100 Chinese characters in UTF-8 (300
// bytes), into a name that is not the file's. The 95/98/Me family has only
// the ANSI listing, and its names fit.
bool ListsInUtf16() { return !IsWin9xFamily(); }

// No security attributes and no template; FILE_ATTRIBUTE_NORMAL matters only when CREATE_ALWAYS
// creates a file.
HANDLE OpenShared(const char* path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileRef OpenForRead(const char* path) {
  // Sharing write as well as read lets the scanner open a file that another process holds open for
  // writing.
  return FromHandle(OpenShared(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
}

// On a synchronous handle ReadFile can return fewer bytes than asked at end of file, and 0 bytes
// right at the end. *got is set even when the call fails.
bool ReadInto(FileRef file, void* buffer, uint32_t count, uint32_t* got) {
  DWORD read = 0;
  const BOOL done = ReadFile(AsHandle(file), buffer, count, &read, nullptr);
  *got = read;
  return done != FALSE;
}

bool SizeOf(FileRef file, uint32_t* low, uint32_t* high) {
  DWORD highPart = 0;
  const DWORD lowPart = GetFileSize(AsHandle(file), &highPart);
  // INVALID_FILE_SIZE is also a real low part, as for a file of 4 GiB minus one byte, so only the
  // last error tells failure from that size.
  if (lowPart == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  *low = lowPart;
  *high = highPart;
  return true;
}

// The new position here is 0, so the return value equals INVALID_SET_FILE_POINTER only on failure.
bool Rewind(FileRef file) { return SetFilePointer(AsHandle(file), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER; }

void Close(FileRef file) { CloseHandle(AsHandle(file)); }

void MakeDeletable(const char* path) { SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL); }

bool DeleteNow(const char* path) { return DeleteFileA(path) != FALSE; }

// GetVersion sets its high bit on the 95/98/Me family.
bool IsWin9xFamily() { return (GetVersion() & 0x80000000u) != 0; }

bool DeleteAtRestart(const char* path) { return MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE; }

bool WindowsFolder(std::string* path) {
  char buffer[MAX_PATH];
  const UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
  // A result of MAX_PATH or more is the size the buffer would need, so the folder did not fit.
  if (length == 0 || length >= MAX_PATH) return false;
  path->assign(buffer, length);
  return true;
}

bool ShortPath(const char* path, std::string* shortPath) {
  // With no buffer the call returns the size needed, including the terminator. The second call
  // returns the length without it, so a length of `needed` or more means the path changed between
  // the two calls.
  const DWORD needed = GetShortPathNameA(path, nullptr, 0);
  if (needed == 0) return false;
  std::string buffer(needed, '\0');
  const DWORD length = GetShortPathNameA(path, &buffer[0], needed);
  if (length == 0 || length >= needed) return false;
  buffer.resize(length);
  *shortPath = buffer;
  return true;
}

TextRead ReadText(const char* path, std::string* content) {
  // Sharing read only makes the open fail while another process writes the file. Every open error
  // except ERROR_FILE_NOT_FOUND, including a missing folder, counts as Failed.
  HANDLE file = OpenShared(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? TextRead::Missing : TextRead::Failed;
  }
  content->clear();
  char buffer[4096];
  DWORD got = 0;
  BOOL done = FALSE;
  while ((done = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0) content->append(buffer, got);
  CloseHandle(file);
  return done ? TextRead::Read : TextRead::Failed;
}

bool WriteNewText(const char* path, const std::string& content) {
  // Share mode 0 keeps others out while it is written; CREATE_ALWAYS empties an existing file.
  HANDLE file = OpenShared(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL done = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  const BOOL closed = CloseHandle(file);
  // A short write or a failed close counts as failure, and the file is then deleted.
  if (done && closed && written == content.size()) return true;
  DeleteFileA(path);
  return false;
}

bool Rename(const char* from, const char* to) { return MoveFileA(from, to) != FALSE; }

SearchRef FindFirstEntry(const char* pattern, FoundEntry* entry) {
  HANDLE search = INVALID_HANDLE_VALUE;
  // ListsInUtf16 gives the same answer on every call, so FindNextEntry continues a search with the
  // same family of calls that opened it.
  if (ListsInUtf16()) {
    WIN32_FIND_DATAW data;
    search = FindFirstFileW(WideFromAnsi(pattern).c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) CopyEntry(data, entry);
  } else {
    WIN32_FIND_DATAA data;
    search = FindFirstFileA(pattern, &data);
    if (search != INVALID_HANDLE_VALUE) CopyEntry(data, entry);
  }
  return search == INVALID_HANDLE_VALUE ? nullptr : search;
}

bool FindNextEntry(SearchRef search, FoundEntry* entry) {
  if (ListsInUtf16()) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(static_cast<HANDLE>(search), &data)) return false;
    CopyEntry(data, entry);
  } else {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(static_cast<HANDLE>(search), &data)) return false;
    CopyEntry(data, entry);
  }
  return true;
}

void FindEnd(SearchRef search) { FindClose(static_cast<HANDLE>(search)); }

uint32_t SystemFolder(char* buffer, uint32_t size) { return GetSystemDirectoryA(buffer, size); }

bool DeleteMachineValue(const char* subKey, const char* valueName) {
  HKEY key = nullptr;
  // The key is closed whether or not the value could be deleted.
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, subKey, &key) != ERROR_SUCCESS) return false;
  const LONG deleted = RegDeleteValueA(key, valueName);
  RegCloseKey(key);
  return deleted == ERROR_SUCCESS;
}

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

char PathSeparator() { return '\\'; }

}  // namespace platform
