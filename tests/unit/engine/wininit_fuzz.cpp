// Fuzzes the restart file's update over the in-memory double: any content of
// wininit.ini, leftovers of a swap cut short at any step (wininit.old alone,
// beside a wininit.ini that holds it or not, a wininit.new), any failures of
// reading, writing, renaming and deleting those three files, and any path.
// What wininit.h promises is checked after each call:
// - on failure the content is as it was, in wininit.ini or else in
//   wininit.old, and the next call, with nothing failing, adds its line to
//   all of it;
// - on success wininit.ini is exactly the old bytes with the new line added
//   in the right place: after the last non-blank line of the first "rename"
//   section, or in a new section at the end, with the file's line ends;
// - a wininit.old goes only when what it held is still there.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/wininit.h"
#include "fake_platform.h"

namespace {

const std::string kIni = fake::kWininit;
const std::string kOld = "C:\\WINDOWS\\wininit.old";
const std::string kFresh = "C:\\WINDOWS\\wininit.new";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "wininit_fuzz: %s\n", what);
  std::abort();
}

// One of the three files: missing, or its bytes.
struct File {
  bool exists = false;
  std::string bytes;
  bool operator==(const File& other) const { return exists == other.exists && bytes == other.bytes; }
};

File Read(const std::string& path) { return {fake::FileExists(path), fake::FileBytes(path)}; }

struct Files {
  File ini;
  File old;
  File fresh;
};

Files Now() { return {Read(kIni), Read(kOld), Read(kFresh)}; }

// Where the next call finds the content: wininit.ini, else wininit.old.
std::string Content(const Files& files) {
  if (files.ini.exists) return files.ini.bytes;
  return files.old.exists ? files.old.bytes : std::string();
}

// --- a model of the text ----------------------------------------------------

struct Line {
  size_t begin;  // offset in the text
  std::string text;
  std::string end;  // "\n", "\r\n", or "" for a last line without one
};

std::vector<Line> Lines(const std::string& text) {
  std::vector<Line> lines;
  for (size_t begin = 0; begin < text.size();) {
    const size_t newline = text.find('\n', begin);
    if (newline == std::string::npos) {
      lines.push_back({begin, text.substr(begin), ""});
      break;
    }
    const bool cr = newline > begin && text[newline - 1] == '\r';
    const size_t end = cr ? newline - 1 : newline;
    lines.push_back({begin, text.substr(begin, end - begin), cr ? "\r\n" : "\n"});
    begin = newline + 1;
  }
  return lines;
}

std::string Trim(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool IsHeader(const std::string& text) { return Trim(text).rfind('[', 0) == 0; }

bool IsRenameHeader(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.size() != 8) return false;
  const char* const name = "[rename]";
  for (size_t i = 0; i < 8; ++i) {
    const char c = trimmed[i] >= 'A' && trimmed[i] <= 'Z' ? static_cast<char>(trimmed[i] - 'A' + 'a') : trimmed[i];
    if (c != name[i]) return false;
  }
  return true;
}

// The line end that new lines take: that of the text's first line end.
std::string LineEnd(const std::string& text) {
  for (const Line& line : Lines(text)) {
    if (!line.end.empty()) return line.end;
  }
  return "\r\n";
}

// A line's text without carriage returns at its end.
std::string Bare(const Line& line) {
  const size_t last = line.text.find_last_not_of('\r');
  return last == std::string::npos ? "" : line.text.substr(0, last + 1);
}

// Whether every line of `part` is in `whole`, in order.
bool HoldsEveryLineOf(const std::string& whole, const std::string& part) {
  const std::vector<Line> wholeLines = Lines(whole);
  size_t at = 0;
  for (const Line& line : Lines(part)) {
    while (at < wholeLines.size() && Bare(wholeLines[at]) != Bare(line)) ++at;
    if (at == wholeLines.size()) return false;
    ++at;
  }
  return true;
}

// Whether `after` is `before` with the line `added` put where it belongs:
// every byte of `before` kept, and the added bytes found by taking them out
// again, at a line of `after` that reads `added`.
bool IsLineAdded(const std::string& before, const std::string& after, const std::string& added) {
  const std::string end = LineEnd(before);
  const std::vector<Line> beforeLines = Lines(before);
  int renameHeader = -1;
  for (size_t i = 0; i < beforeLines.size() && renameHeader < 0; ++i) {
    if (IsRenameHeader(beforeLines[i].text)) renameHeader = static_cast<int>(i);
  }
  const std::vector<Line> lines = Lines(after);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text != added || lines[i].end != end) continue;
    const size_t at = lines[i].begin;
    const size_t length = added.size() + end.size();
    if (renameHeader < 0) {
      // A new section at the end, after a line end for an unfinished last line.
      if (i == 0 || lines[i - 1].text != "[rename]" || lines[i - 1].end != end || i + 1 != lines.size()) {
        continue;
      }
      const size_t header = lines[i - 1].begin;
      const bool unfinished = !beforeLines.empty() && beforeLines.back().end.empty();
      const std::string restored = after.substr(0, header - (unfinished ? end.size() : 0));
      if (restored == before && (!unfinished || after.compare(header - end.size(), end.size(), end) == 0)) return true;
      continue;
    }
    // Inside the first rename section: after its header or its last
    // non-blank line, with only blank lines after it up to the next section.
    int header = -1;
    for (int j = static_cast<int>(i) - 1; j >= 0 && header < 0; --j) {
      if (IsHeader(lines[j].text)) header = j;
    }
    if (header < 0 || !IsRenameHeader(lines[header].text)) continue;
    if (lines[header].begin != beforeLines[renameHeader].begin) continue;
    if (static_cast<int>(i) - 1 != header && Trim(lines[i - 1].text).empty()) continue;
    bool blankToTheEnd = true;
    for (size_t j = i + 1; j < lines.size() && !IsHeader(lines[j].text); ++j) {
      blankToTheEnd = blankToTheEnd && Trim(lines[j].text).empty();
    }
    if (!blankToTheEnd) continue;
    std::string restored = after;
    restored.erase(at, length);
    if (restored == before) return true;
    // After a last line without a line end: one is put before the new line.
    if (i + 1 == lines.size() && at >= end.size() && after.compare(at - end.size(), end.size(), end) == 0) {
      restored = after;
      restored.erase(at - end.size(), length + end.size());
      if (restored == before && !beforeLines.empty() && beforeLines.back().end.empty()) return true;
    }
  }
  return false;
}

// --- one case ----------------------------------------------------------------

std::string CleanPath(std::string path) {
  for (char& c : path) {
    if (c == '\r' || c == '\n' || c == '\0') c = '_';
  }
  return path.empty() ? "C:\\X" : path;
}

unsigned Failures(FuzzedDataProvider& data) {
  const unsigned all = fake::kFailOpen | fake::kFailRead | fake::kFailDelete | fake::kFailWrite | fake::kFailRename;
  return data.ConsumeBool() ? data.ConsumeIntegral<unsigned>() & all : 0;
}

// Checks one call that found `before` and left `after`, with `result`.
void CheckCall(const Files& before, const Files& after, bool result, const std::string& line,
               const unsigned freshFailures) {
  if (result) {
    Require(after.ini.exists, "added, but no wininit.ini");
    Require(IsLineAdded(Content(before), after.ini.bytes, line),
            "wininit.ini is not the content before with the new line in its place");
  } else {
    Require(Content(after) == Content(before), "a failed call changed the content");
    if (before.ini.exists) {
      Require(after.ini == before.ini || (!after.ini.exists && after.old == before.ini),
              "a failed call left wininit.ini neither as it was nor in wininit.old");
    }
  }
  if (before.old.exists && !(after.old == before.old)) {
    Require(HoldsEveryLineOf(Content(after), before.old.bytes), "wininit.old went while its lines were lost");
  }
  if (before.ini.exists) {
    Require(HoldsEveryLineOf(Content(after), before.ini.bytes), "lines of wininit.ini were lost");
  }
  if (result && (freshFailures & fake::kFailDelete) == 0) Require(!after.fresh.exists, "wininit.new left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  fake::Reset();
  fake::SetWin9xFamily(true);

  const bool withIni = data.ConsumeBool();
  const int oldKind = data.ConsumeIntegralInRange(0, 3);  // none, any, a copy of wininit.ini, it less a line
  const bool withFresh = data.ConsumeBool();
  const unsigned iniFailures = Failures(data);
  const unsigned oldFailures = Failures(data);
  const unsigned freshFailures = Failures(data);
  const std::string path = CleanPath(data.ConsumeRandomLengthString(80));
  const bool hasShortPath = data.ConsumeBool();
  const std::string shortPath = CleanPath(data.ConsumeRandomLengthString(20));
  const std::string secondPath = CleanPath(data.ConsumeRandomLengthString(20));
  const std::string fresh = data.ConsumeRandomLengthString(40);
  const std::string old = data.ConsumeRandomLengthString(400);
  const std::string ini = data.ConsumeRemainingBytesAsString();

  if (withIni) fake::AddFile(kIni, ini);
  if (oldKind == 1) fake::AddFile(kOld, old);
  if (oldKind == 2) fake::AddFile(kOld, ini);
  if (oldKind == 3) {
    // wininit.ini as it was before its last line was added.
    const std::vector<Line> lines = Lines(ini);
    std::string less = ini;
    if (!lines.empty()) less.erase(lines.back().begin);
    fake::AddFile(kOld, less);
  }
  if (withFresh) fake::AddFile(kFresh, fresh);
  fake::FailOn(kIni, iniFailures);
  fake::FailOn(kOld, oldFailures);
  fake::FailOn(kFresh, freshFailures);
  if (hasShortPath) fake::SetShortPath(path, shortPath);

  const Files before = Now();
  const bool first = AddWininitDeletion(path.c_str());
  const Files afterFirst = Now();
  CheckCall(before, afterFirst, first, "NUL=" + (hasShortPath ? shortPath : path), freshFailures);

  // The next call, with nothing failing, takes up whatever the first left,
  // unless a wininit.old holds lines that wininit.ini lacks: that one is
  // left alone, and so is everything else.
  fake::ClearFailures();
  const bool second = AddWininitDeletion(secondPath.c_str());
  const Files afterSecond = Now();
  const bool blocked =
      afterFirst.ini.exists && afterFirst.old.exists && !HoldsEveryLineOf(afterFirst.ini.bytes, afterFirst.old.bytes);
  Require(second == !blocked, "the next call with nothing failing did not do what it must");
  const bool secondShort = hasShortPath && secondPath == path;
  CheckCall(afterFirst, afterSecond, second, "NUL=" + (secondShort ? shortPath : secondPath), 0);
  if (second) Require(!afterSecond.old.exists, "wininit.old left after a whole swap");
  return 0;
}
