// An in-memory system behind the engine's platform operations, for native
// tests: files and folders listed in the order they were added, failures set
// per path, a switchable Windows family, and records of what was asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

constexpr char kWindowsFolder[] = "C:\\WINDOWS";
constexpr char kWininit[] = "C:\\WINDOWS\\wininit.ini";

// Failures that can be set on a path.
enum Failure : unsigned {
  kFailOpen = 1,  // opening for reading, or reading it as text
  kFailRead = 2,  // every read
  kFailDelete = 4,
  kFailRestartRequest = 8,  // NT family's delete at restart
  kFailSearch = 16,         // a search of this folder
  kFailWrite = 32,          // writing it as text
  kFailRename = 64,         // renaming it to another name
};

// An empty NT-family system: no files, no failures, no records.
void Reset();

// Adds a folder or file (and any missing folders above it) at the end of its
// folder's listing. Every folder below a drive lists "." and ".." first.
void AddFolder(const std::string& path);
void AddFile(const std::string& path, const std::string& bytes, bool readOnly = false);
// Adds a junction or symbolic link at the end of its folder's listing,
// listed as a folder or a file as `target` (which must exist) is, with the
// link attribute. A search through the link lists the target's entries.
void AddLink(const std::string& path, const std::string& target);
// Makes the file report this size instead of its length.
void SetReportedSize(const std::string& path, uint64_t size);
// Makes reads from the `index`th on (1 = the first read) fail.
void FailReadsFrom(const std::string& path, int index);
void FailOn(const std::string& path, unsigned failures);
// Takes back every failure set with FailOn and FailReadsFrom.
void ClearFailures();

void SetWin9xFamily(bool win9x);
void SetShortPath(const std::string& path, const std::string& shortPath);
void SetSystemFolder(const std::string& folder);  // "" makes the call fail
void SetLeadBytes(const std::string& leadBytes);

void AddMachineValue(const std::string& subKey, const std::string& name);
bool HasMachineValue(const std::string& subKey, const std::string& name);
bool HasMachineKey(const std::string& subKey);

bool FileExists(const std::string& path);
std::string FileBytes(const std::string& path);

// Records.
std::vector<std::string> RestartRequests();
std::vector<std::string> SearchPatterns();
std::vector<std::string> Deletions();  // successful ones, in order
int OpenFileCount();
int OpenSearchCount();

}  // namespace fake
