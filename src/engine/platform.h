// The operations the engine needs from the system, shaped after the Win32
// calls they stand for. One implementation is linked in: Win32 for the
// program, POSIX for the native scanner, an in-memory double for the native
// tests.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An open file or folder search; null means none.
using FileRef = void*;
using SearchRef = void*;

// Opens an existing file for reading, sharing read and write with others.
FileRef OpenForRead(const char* path);
// Reads up to `count` bytes from the current position.
bool ReadInto(FileRef file, void* buffer, uint32_t count, uint32_t* got);
bool SizeOf(FileRef file, uint32_t* low, uint32_t* high);
bool Rewind(FileRef file);
void Close(FileRef file);

// Clears read-only, hidden and system so that the file can be deleted.
void MakeDeletable(const char* path);
bool DeleteNow(const char* path);

// True on the 95/98/Me family, false on the NT family.
bool IsWin9xFamily();
// NT family: asks the system to delete the file at the next restart.
bool DeleteAtRestart(const char* path);

bool WindowsFolder(std::string* path);
// The 8.3 form of an existing path.
bool ShortPath(const char* path, std::string* shortPath);

// Whole small text files (the restart file and its companions).
enum class TextRead { Read, Missing, Failed };
TextRead ReadText(const char* path, std::string* content);
// Creates or replaces the file; on failure nothing of it is left.
bool WriteNewText(const char* path, const std::string& content);
// Renames; fails when `to` exists.
bool Rename(const char* from, const char* to);

struct FoundEntry {
  std::string name;
  bool isFolder = false;
  // A junction or symbolic link (the reparse-point attribute): it leads
  // elsewhere, to a folder or a file.
  bool isLink = false;
};
// Opens a search for `pattern` ("<folder>\*.*") and gives its first entry.
SearchRef FindFirstEntry(const char* pattern, FoundEntry* entry);
bool FindNextEntry(SearchRef search, FoundEntry* entry);
void FindEnd(SearchRef search);

// GetSystemDirectoryA: the length written, or the size needed when `size` is
// too small, or 0 on failure.
uint32_t SystemFolder(char* buffer, uint32_t size);
// Deletes a value under HKEY_LOCAL_MACHINE\`subKey`; false when the key
// cannot be opened or the value cannot be deleted.
bool DeleteMachineValue(const char* subKey, const char* valueName);

// Lead byte of a double-byte character in the system code page.
bool IsAnsiLeadByte(unsigned char byte);

// The separator of folders in a path: '\\' on Windows, '/' on POSIX.
char PathSeparator();

}  // namespace platform
