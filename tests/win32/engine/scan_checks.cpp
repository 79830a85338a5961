// Scanning real files: a tree of infected and clean files, and files that
// another program holds open.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scan_file.h"
#include "engine/signature.h"
#include "engine/walk.h"
#include "engine_checks.h"
#include "infected_fixture.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

// One sink call as the walk reported it: the path, the outcome and the detection name, which stays
// null when the scan names none.
struct Seen {
  std::string path;
  ScanOutcome outcome;
  const char* detection;
};

// Filled by ScanAndRecord during a walk and searched by SeenFile; it is cleared before each walk
// so earlier entries cannot count.
std::vector<Seen> g_seen;

// The per-file callback handed to WalkFolder; each call scans one file and appends one entry, so
// the entry count equals the number of files reached.
void ScanAndRecord(const char* path) {
  const char* detection = nullptr;
  const ScanOutcome outcome = ScanFile(path, &detection);
  g_seen.push_back({path, outcome, detection});
}

// A linear search on the exact string, so a file is found only when the walk spells its path as
// root, backslash and relative name, the way the checks build it; null when absent.
const Seen* SeenFile(const std::string& path) {
  for (const Seen& seen : g_seen) {
    if (seen.path == path) return &seen;
  }
  return nullptr;
}

struct TreeFile {
  const char* relative;
  std::string bytes;
  DWORD attributes;
  const char* detection;  // null for a clean file
};

// Each char goes through unsigned char so tolower never gets a negative value for bytes above 127.
std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return text;
}

// Whether the NT family's list of deletions at restart names `fileName`.
bool PendingDeletionsMention(const std::string& fileName) {
  // Reads the REG_MULTI_SZ value in two steps, size first and then data; a missing key or value
  // leaves the text empty and gives false. NUL separators become newlines, and the match is a
  // case-insensitive substring search.
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD size = 0;
  std::string value;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    value.resize(size);
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(&value[0]), &size);
  }
  RegCloseKey(key);
  std::replace(value.begin(), value.end(), '\0', '\n');
  return Lowercase(value).find(Lowercase(fileName)) != std::string::npos;
}

}  // namespace

// The parent folder is everything before the last backslash, so the path must contain one; folders
// are made before the bytes are written.
bool WriteFixture(const std::string& path, const std::string& bytes) {
  return wtest::MakeFolders(path.substr(0, path.rfind('\\'))) && wtest::WriteBytes(path, bytes);
}

void CheckScanOfATree(const TestPrograms&) {
  wtest::Trace("a tree of infected and clean files");
  const std::string root = wtest::FreshFolder("engine-tree");
  // A program fixture with the low bit of byte 500 flipped, which the scan must treat as clean.
  std::string changed = fixture::InfectedProgram("MZ", 5);
  changed[500] ^= 1;
  const DWORD normal = FILE_ATTRIBUTE_NORMAL;
  // Detection must follow content, not name or attributes: a .txt holds a program fixture, a file
  // without an extension holds a script, and hidden, system and read-only files must still be
  // deleted. Two clean files sit one byte off the detected sizes; the rest are a bit-flipped copy,
  // a short text and an empty file.
  const TreeFile files[] = {
      {"worm.exe", fixture::InfectedProgram("MZ", 1), normal, kProgramDetection},
      {"a\\b\\c\\notes.txt", fixture::InfectedProgram("[S", 2), normal, kProgramDetection},
      {"a\\script.ini", fixture::InfectedScript("[S", 3), normal, kScriptDetection},
      {"a\\b\\no extension", fixture::InfectedScript("MZ", 4), normal, kScriptDetection},
      {"hidden.dat", fixture::InfectedProgram("MZ", 6), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       kProgramDetection},
      {"a\\read only.scr", fixture::InfectedScript("[S", 7), FILE_ATTRIBUTE_READONLY, kScriptDetection},
      {"a\\b\\c\\both", fixture::InfectedProgram("MZ", 8), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
       kProgramDetection},
      {"clean5482", fixture::MakeChecksummedBytes(kScriptSize - 1, "[S", kScriptCrc, 100, 1), normal, nullptr},
      {"a\\clean38913.exe", fixture::MakeChecksummedBytes(kProgramSize + 1, "MZ", kProgramCrc, 100, 1), normal,
       nullptr},
      {"a\\b\\changed.exe", changed, normal, nullptr},
      {"a\\b\\plain.txt", "hello", FILE_ATTRIBUTE_READONLY, nullptr},
      {"empty", "", normal, nullptr},
  };
  // A failed write or attribute change is reported, but the loop goes on so that later files are
  // still made.
  for (const TreeFile& file : files) {
    const std::string path = root + "\\" + file.relative;
    ok(WriteFixture(path, file.bytes) && SetFileAttributesA(path.c_str(), file.attributes), "cannot make %s",
       path.c_str());
  }
  // An empty folder adds no sink call, so the count check still expects exactly one entry per
  // file.
  wtest::MakeFolders(root + "\\a\\empty folder");

  g_seen.clear();
  const std::atomic<int> stop{0};
  WalkFolder((root + "\\").c_str(), ScanAndRecord, stop);
  // The count must match exactly; the loop below then finds each file by its path.
  ok(g_seen.size() == sizeof files / sizeof files[0], "%u files reached the sink",
     static_cast<unsigned>(g_seen.size()));
  for (const TreeFile& file : files) {
    const std::string path = root + "\\" + file.relative;
    const Seen* seen = SeenFile(path);
    if (!ok(seen != nullptr, "%s never reached the sink", path.c_str())) continue;
    if (file.detection != nullptr) {
      ok(seen->outcome == ScanOutcome::Deleted, "%s: outcome %d", file.relative, static_cast<int>(seen->outcome));
      ok(seen->detection != nullptr && std::strcmp(seen->detection, file.detection) == 0, "%s: detection %s",
         file.relative, seen->detection ? seen->detection : "(none)");
      ok(!wtest::FileExists(path), "%s is still there", file.relative);
    } else {
      ok(seen->outcome == ScanOutcome::Clean && seen->detection == nullptr, "%s: outcome %d", file.relative,
         static_cast<int>(seen->outcome));
      ok(wtest::FileExists(path), "%s is gone", file.relative);
    }
  }
  wtest::RemoveTree(root);
}

// Two cases use the holder helper: a file shared for reading and writing must be scheduled for
// deletion at restart, while a file held without sharing cannot be opened and stays untouched.
void CheckHeldFiles(const TestPrograms& programs) {
  const std::string folder = wtest::FreshFolder("engine-held");

  wtest::Trace("an infected file another program reads");
  const std::string pending = folder + "\\pending-worm.bin";
  ok(WriteFixture(pending, fixture::InfectedScript()), "cannot write %s", pending.c_str());
  // Without this check, an entry left by an earlier run would let the check after the scan pass on
  // its own.
  ok(!PendingDeletionsMention("pending-worm.bin"), "a deletion at restart is pending before the scan");
  {
    // The braces end the holder's lifetime before the next case begins.
    wtest::FileHolder holder(programs.holder, pending, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ok(holder.held(), "the holder did not open %s", pending.c_str());
    const char* detection = nullptr;
    const ScanOutcome outcome = ScanFile(pending.c_str(), &detection);
    ok(outcome == ScanOutcome::DeletePending, "outcome %d", static_cast<int>(outcome));
    ok(detection != nullptr && std::strcmp(detection, kScriptDetection) == 0, "detection %s",
       detection ? detection : "(none)");
    // The file stays while it is held, because its deletion waits for the restart.
    ok(wtest::FileExists(pending), "the held file is gone already");
    ok(PendingDeletionsMention("pending-worm.bin"), "PendingFileRenameOperations does not name the file");
  }

  wtest::Trace("an infected file another program holds without sharing");
  const std::string locked = folder + "\\locked-worm.bin";
  ok(WriteFixture(locked, fixture::InfectedProgram()), "cannot write %s", locked.c_str());
  {
    wtest::FileHolder holder(programs.holder, locked, 0);
    ok(holder.held(), "the holder did not open %s", locked.c_str());
    const char* detection = nullptr;
    const ScanOutcome outcome = ScanFile(locked.c_str(), &detection);
    ok(outcome == ScanOutcome::OpenFailed && detection == nullptr, "outcome %d", static_cast<int>(outcome));
  }
  ok(wtest::FileExists(locked), "the unopenable file was removed");
  wtest::RemoveTree(folder);
}

// Child mode: the exit status is 0 only when the fixture was written, the holder opened it and the
// scan answered DeletePending; anything else gives 1.
int LeavePendingDeletion(const std::string& holder, const std::string& path) {
  if (!WriteFixture(path, fixture::InfectedProgram())) return 1;
  wtest::FileHolder holding(holder, path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  const char* detection = nullptr;
  return holding.held() && ScanFile(path.c_str(), &detection) == ScanOutcome::DeletePending ? 0 : 1;
}
