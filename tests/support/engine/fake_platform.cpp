/*
 * Imitates the engine's platform layer in memory for tests. One process-wide System holds files,
 * folders, their listings, links, short paths, registry values and failures to inject; the fake
 * functions set it up and read back what the code under test did. The platform functions open
 * files as heap OpenFile records tracked in OpenFiles, search a folder by copying its listing into
 * a Search, and log deletions, restart requests and search patterns. Reset deletes every open file
 * record and replaces the whole System.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/platform.h"

namespace {

// A path's entry in nodes; when hasReportedSize is set, SizeOf reports reportedSize instead of the
// byte count, so sizes beyond the bytes held can be tested.
struct Node {
  std::string bytes;
  bool isFolder = false;
  bool readOnly = false;
  bool hasReportedSize = false;
  uint64_t reportedSize = 0;
};

struct Child {
  std::string name;
  bool isFolder;
  bool isLink;
};

// reads counts every ReadInto call on this handle, failed ones included, for failingReadFrom.
struct OpenFile {
  std::string path;
  size_t position = 0;
  int reads = 0;
};

struct Search {
  std::vector<platform::FoundEntry> entries;
  size_t next = 0;
};

struct System {
  std::map<std::string, Node> nodes;
  std::map<std::string, std::vector<Child>> listings;
  std::map<std::string, std::string> links;  // link path -> target path
  std::map<std::string, unsigned> failures;
  // A read fails once the handle's read count, raised before the check, reaches this number: with
  // 2, the first ReadInto succeeds and every later one fails.
  std::map<std::string, int> failingReadFrom;
  std::map<std::string, std::string> shortPaths;
  std::map<std::string, std::set<std::string>> machineKeys;
  std::set<unsigned char> leadBytes;
  std::string systemFolder = "C:\\WINDOWS\\SYSTEM";
  bool win9x = false;
  std::vector<std::string> restartRequests;
  std::vector<std::string> searchPatterns;
  std::vector<std::string> deletions;
  int openFiles = 0;
  int openSearches = 0;
};

System& Sys() {
  static System system;
  return system;
}

// True when any of the given bits is set, so kFailOpen | kFailRead matches either flag.
bool Fails(const std::string& path, unsigned failure) {
  auto found = Sys().failures.find(path);
  return found != Sys().failures.end() && (found->second & failure) != 0;
}

// Splits at the last backslash; a path without one has no folder.
bool SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('\\');
  // For "C:\A\b.txt" this gives folder "C:\A" and name "b.txt"; "C:" has no backslash and so
  // belongs to no folder.
  if (slash == std::string::npos) return false;
  *folder = path.substr(0, slash);
  *name = path.substr(slash + 1);
  return true;
}

std::vector<Child>& ListingOf(const std::string& folder) {
  auto found = Sys().listings.find(folder);
  if (found != Sys().listings.end()) return found->second;
  std::vector<Child>& listing = Sys().listings[folder];
  // A folder below another starts with "." and ".." entries; a top-level path such as "C:" starts
  // empty.
  if (folder.find('\\') != std::string::npos) listing = {{".", true, false}, {"..", true, false}};
  return listing;
}

void Link(const std::string& path, bool isFolder, bool isLink = false) {
  std::string folder;
  std::string name;
  if (!SplitPath(path, &folder, &name)) return;
  // Missing parents are made first; AddFolder calls back into Link, so the chain climbs to the
  // drive.
  if (Sys().nodes.count(folder) == 0) fake::AddFolder(folder);
  ListingOf(folder).push_back({name, isFolder, isLink});
}

// The path with every link on its way replaced by the link's target. Links
// may lead into links; a loop of them is given up after some rounds, as a
// system gives up on too many levels of links.
std::string Resolved(std::string path) {
  // Each round replaces the first link, in map order, that is the whole path or a prefix ending at
  // a backslash: "C:\L" matches "C:\L\x" but not "C:\Lx".
  for (int round = 0; round < 40; ++round) {
    bool replaced = false;
    for (const auto& link : Sys().links) {
      const std::string& from = link.first;
      if (path.compare(0, from.size(), from) == 0 && (path.size() == from.size() || path[from.size()] == '\\')) {
        path = link.second + path.substr(from.size());
        replaced = true;
        break;
      }
    }
    if (!replaced) return path;
  }
  return path;
}

void Unlink(const std::string& path) {
  std::string folder;
  std::string name;
  if (!SplitPath(path, &folder, &name)) return;
  std::vector<Child>& listing = ListingOf(folder);
  listing.erase(std::remove_if(listing.begin(), listing.end(), [&](const Child& c) { return c.name == name; }),
                listing.end());
}

// Folders and missing paths both give null, so the file functions treat a folder as absent.
Node* FileNode(const std::string& path) {
  auto found = Sys().nodes.find(path);
  return found == Sys().nodes.end() || found->second.isFolder ? nullptr : &found->second;
}

std::set<OpenFile*>& OpenFiles() {
  static std::set<OpenFile*> files;
  return files;
}

bool IsOpen(const std::string& path) {
  for (const OpenFile* file : OpenFiles()) {
    if (file->path == path) return true;
  }
  return false;
}

void PutFile(const std::string& path, const std::string& bytes, bool readOnly) {
  if (FileNode(path) == nullptr) Link(path, false);
  Node& node = Sys().nodes[path];
  // Overwriting resets the node, dropping any reported size; the listing entry is left as it was.
  node = Node();
  node.bytes = bytes;
  node.readOnly = readOnly;
}

}  // namespace

namespace fake {

void Reset() {
  for (OpenFile* file : OpenFiles()) delete file;
  OpenFiles().clear();
  Sys() = System();
}

void AddFolder(const std::string& path) {
  if (Sys().nodes.count(path) != 0) return;
  Sys().nodes[path].isFolder = true;
  // The folder gets its own listing now, so even an empty subfolder can be searched and yields "."
  // and "..".
  ListingOf(path);
  Link(path, true);
}

void AddFile(const std::string& path, const std::string& bytes, bool readOnly) { PutFile(path, bytes, readOnly); }

// A link is added only to an existing target and takes the target's folder flag; it is followed
// only when FindFirstEntry resolves a pattern.
void AddLink(const std::string& path, const std::string& target) {
  auto found = Sys().nodes.find(target);
  if (found == Sys().nodes.end()) return;
  Link(path, found->second.isFolder, true);
  Sys().links[path] = target;
}

void SetReportedSize(const std::string& path, uint64_t size) {
  Node& node = Sys().nodes[path];
  node.hasReportedSize = true;
  node.reportedSize = size;
}

void FailReadsFrom(const std::string& path, int index) { Sys().failingReadFrom[path] = index; }
// Failures accumulate across calls; only ClearFailures removes them.
void FailOn(const std::string& path, unsigned failures) { Sys().failures[path] |= failures; }

void ClearFailures() {
  Sys().failures.clear();
  Sys().failingReadFrom.clear();
}
void SetWin9xFamily(bool win9x) { Sys().win9x = win9x; }
void SetShortPath(const std::string& path, const std::string& shortPath) { Sys().shortPaths[path] = shortPath; }
void SetSystemFolder(const std::string& folder) { Sys().systemFolder = folder; }

void SetLeadBytes(const std::string& leadBytes) {
  Sys().leadBytes.clear();
  for (char c : leadBytes) Sys().leadBytes.insert(static_cast<unsigned char>(c));
}

void AddMachineValue(const std::string& subKey, const std::string& name) { Sys().machineKeys[subKey].insert(name); }

bool HasMachineValue(const std::string& subKey, const std::string& name) {
  auto key = Sys().machineKeys.find(subKey);
  return key != Sys().machineKeys.end() && key->second.count(name) != 0;
}

bool HasMachineKey(const std::string& subKey) { return Sys().machineKeys.count(subKey) != 0; }

bool FileExists(const std::string& path) { return FileNode(path) != nullptr; }

std::string FileBytes(const std::string& path) {
  const Node* node = FileNode(path);
  return node == nullptr ? std::string() : node->bytes;
}

std::vector<std::string> RestartRequests() { return Sys().restartRequests; }
std::vector<std::string> SearchPatterns() { return Sys().searchPatterns; }
std::vector<std::string> Deletions() { return Sys().deletions; }
int OpenFileCount() { return static_cast<int>(OpenFiles().size()); }
int OpenSearchCount() { return Sys().openSearches; }

}  // namespace fake

namespace platform {

FileRef OpenForRead(const char* path) {
  if (FileNode(path) == nullptr || Fails(path, fake::kFailOpen)) return nullptr;
  OpenFile* file = new OpenFile{path};
  OpenFiles().insert(file);
  return file;
}

bool ReadInto(FileRef ref, void* buffer, uint32_t count, uint32_t* got) {
  OpenFile* file = static_cast<OpenFile*>(ref);
  ++file->reads;
  *got = 0;
  auto failing = Sys().failingReadFrom.find(file->path);
  if (Fails(file->path, fake::kFailRead) ||
      (failing != Sys().failingReadFrom.end() && file->reads >= failing->second)) {
    return false;
  }
  const std::string& bytes = FileNode(file->path)->bytes;
  // At or past the end nothing is available, so the call still returns true with *got 0, which
  // marks end of file.
  const size_t available = file->position < bytes.size() ? bytes.size() - file->position : 0;
  const size_t take = std::min<size_t>(count, available);
  if (take > 0) std::memcpy(buffer, bytes.data() + file->position, take);
  file->position += take;
  *got = static_cast<uint32_t>(take);
  return true;
}

bool SizeOf(FileRef ref, uint32_t* low, uint32_t* high) {
  const Node* node = FileNode(static_cast<OpenFile*>(ref)->path);
  const uint64_t size = node->hasReportedSize ? node->reportedSize : node->bytes.size();
  *low = static_cast<uint32_t>(size);
  *high = static_cast<uint32_t>(size >> 32);
  return true;
}

bool Rewind(FileRef ref) {
  // The read count is not reset, so failingReadFrom keeps counting across rewinds.
  static_cast<OpenFile*>(ref)->position = 0;
  return true;
}

void Close(FileRef ref) {
  OpenFile* file = static_cast<OpenFile*>(ref);
  OpenFiles().erase(file);
  delete file;
}

void MakeDeletable(const char* path) {
  if (Node* node = FileNode(path)) node->readOnly = false;
}

// As on Windows, a read-only file or one that is open cannot be deleted.
bool DeleteNow(const char* path) {
  Node* node = FileNode(path);
  // An open handle anywhere blocks deletion, even though the fake open only reads.
  if (node == nullptr || node->readOnly || IsOpen(path) || Fails(path, fake::kFailDelete)) return false;
  Unlink(path);
  Sys().nodes.erase(path);
  Sys().deletions.push_back(path);
  return true;
}

bool IsWin9xFamily() { return Sys().win9x; }

// Only records the request; the file stays until a test checks RestartRequests.
bool DeleteAtRestart(const char* path) {
  if (Fails(path, fake::kFailRestartRequest)) return false;
  Sys().restartRequests.push_back(path);
  return true;
}

bool WindowsFolder(std::string* path) {
  *path = fake::kWindowsFolder;
  return true;
}

bool ShortPath(const char* path, std::string* shortPath) {
  auto found = Sys().shortPaths.find(path);
  if (found == Sys().shortPaths.end()) return false;
  *shortPath = found->second;
  return true;
}

TextRead ReadText(const char* path, std::string* content) {
  const Node* node = FileNode(path);
  if (node == nullptr) return TextRead::Missing;
  // The missing check comes first, so a missing file reports Missing even when failures are set.
  if (Fails(path, fake::kFailOpen | fake::kFailRead)) return TextRead::Failed;
  *content = node->bytes;
  return TextRead::Read;
}

bool WriteNewText(const char* path, const std::string& content) {
  if (Fails(path, fake::kFailWrite)) return false;
  // Replaces any existing file and clears its read-only flag.
  PutFile(path, content, false);
  return true;
}

bool Rename(const char* from, const char* to) {
  const Node* node = FileNode(from);
  // Any node at the destination, folder or file, blocks the rename; the read-only flag moves with
  // the bytes.
  if (node == nullptr || Sys().nodes.count(to) != 0 || Fails(from, fake::kFailRename)) return false;
  PutFile(to, node->bytes, node->readOnly);
  Unlink(from);
  Sys().nodes.erase(from);
  return true;
}

SearchRef FindFirstEntry(const char* pattern, FoundEntry* entry) {
  Sys().searchPatterns.push_back(pattern);
  const std::string text = pattern;
  const std::string suffix = "\\*.*";
  // Only patterns ending in "\*.*" are searched: "C:\A\*.*" lists "C:\A" after its links are
  // resolved, and any other pattern finds nothing.
  if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return nullptr;
  }
  const std::string folder = Resolved(text.substr(0, text.size() - suffix.size()));
  auto listing = Sys().listings.find(folder);
  // kFailSearch is matched against the resolved folder, not the pattern as given.
  if (listing == Sys().listings.end() || listing->second.empty() || Fails(folder, fake::kFailSearch)) return nullptr;
  Search* search = new Search;
  // Entries are copied now, so files added or removed later do not show in this search.
  for (const Child& child : listing->second) search->entries.push_back({child.name, child.isFolder, child.isLink});
  *entry = search->entries[0];
  search->next = 1;
  ++Sys().openSearches;
  return search;
}

bool FindNextEntry(SearchRef ref, FoundEntry* entry) {
  Search* search = static_cast<Search*>(ref);
  if (search->next >= search->entries.size()) return false;
  *entry = search->entries[search->next++];
  return true;
}

void FindEnd(SearchRef ref) {
  delete static_cast<Search*>(ref);
  --Sys().openSearches;
}

uint32_t SystemFolder(char* buffer, uint32_t size) {
  const std::string& folder = Sys().systemFolder;
  if (folder.empty()) return 0;
  // As with the system call this imitates: when the buffer is too small the size needed, including
  // the null, is returned; "C:\WINDOWS\SYSTEM" is 17 characters, so it needs 18 bytes and returns
  // 17 once copied.
  if (folder.size() + 1 > size) return static_cast<uint32_t>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<uint32_t>(folder.size());
}

bool DeleteMachineValue(const char* subKey, const char* valueName) {
  auto key = Sys().machineKeys.find(subKey);
  // True only when the value existed and was removed.
  return key != Sys().machineKeys.end() && key->second.erase(valueName) != 0;
}

bool IsAnsiLeadByte(unsigned char byte) { return Sys().leadBytes.count(byte) != 0; }

char PathSeparator() { return '\\'; }

}  // namespace platform
