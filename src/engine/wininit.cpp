#include "wininit.h"

#include <string>
#include <vector>

#include "ini_text.h"
#include "path_text.h"
#include "platform.h"

namespace {

// The restart file and its two companions in the Windows folder. The new
// content is written to "wininit.new" and swapped in by renames ("wininit.ini"
// to "wininit.old", "wininit.new" to "wininit.ini", then "wininit.old"
// deleted), so that a whole copy exists at every moment: that family has no
// atomic replace.
struct RestartFiles {
  std::string ini;
  std::string fresh;
  std::string old;
};

// The text's lines without the carriage returns and line feed that end them:
// a last line without a line end gets one when a line is added after it.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    while (end > begin && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(begin, end - begin));
    begin = next;
  }
  return lines;
}

// Whether every line of `part` is in `whole`, in the same order: `whole` is
// `part` with lines added, as a swap makes it.
bool HoldsEveryLineOf(const std::string& whole, const std::string& part) {
  const std::vector<std::string> wholeLines = LinesOf(whole);
  size_t at = 0;
  for (const std::string& line : LinesOf(part)) {
    while (at < wholeLines.size() && wholeLines[at] != line) ++at;
    if (at == wholeLines.size()) return false;
    ++at;
  }
  return true;
}

// The current content of the restart file. A swap cut short between its
// renames leaves "wininit.old" without "wininit.ini": it is put back, or,
// when that fails, read where it is. *iniExists tells whether the content is
// in "wininit.ini" (else it is in "wininit.old", or nowhere). False when the
// content cannot be read.
bool ReadCurrent(const RestartFiles& files, std::string* content, bool* iniExists) {
  platform::TextRead read = platform::ReadText(files.ini.c_str(), content);
  if (read == platform::TextRead::Missing && platform::Rename(files.old.c_str(), files.ini.c_str())) {
    read = platform::ReadText(files.ini.c_str(), content);
  }
  *iniExists = read == platform::TextRead::Read;
  if (read != platform::TextRead::Missing) return read == platform::TextRead::Read;
  read = platform::ReadText(files.old.c_str(), content);
  if (read == platform::TextRead::Missing) content->clear();
  return read != platform::TextRead::Failed;
}

// Clears the way for "wininit.ini" to be renamed to "wininit.old": a
// "wininit.old" beside it is deleted only when "wininit.ini" holds all of it
// (what a swap cut short before its last step leaves). One that holds
// something else may be the last copy of other programs' lines, and stays.
bool ClearOldName(const RestartFiles& files, const std::string& content) {
  std::string old;
  const platform::TextRead read = platform::ReadText(files.old.c_str(), &old);
  if (read == platform::TextRead::Missing) return true;
  if (read == platform::TextRead::Failed || !HoldsEveryLineOf(content, old)) return false;
  return platform::DeleteNow(files.old.c_str());
}

// Replaces the content, which is in "wininit.ini" when `iniExists` and else
// in "wininit.old" (or nowhere), with `updated`. On failure the content is
// left in "wininit.ini" when it was there and the renames allow it, else in
// "wininit.old", where the next call finds it.
bool Swap(const RestartFiles& files, bool iniExists, const std::string& content, const std::string& updated) {
  if (iniExists && !ClearOldName(files, content)) return false;
  if (!platform::WriteNewText(files.fresh.c_str(), updated)) return false;
  if (iniExists && !platform::Rename(files.ini.c_str(), files.old.c_str())) {
    platform::DeleteNow(files.fresh.c_str());
    return false;
  }
  if (!platform::Rename(files.fresh.c_str(), files.ini.c_str())) {
    if (iniExists) platform::Rename(files.old.c_str(), files.ini.c_str());
    platform::DeleteNow(files.fresh.c_str());
    return false;
  }
  // "wininit.ini" now holds all of "wininit.old" and the new line.
  platform::DeleteNow(files.old.c_str());
  return true;
}

}  // namespace

bool AddWininitDeletion(const char* path) {
  std::string folder;
  if (!platform::WindowsFolder(&folder)) return false;
  RestartFiles files;
  files.ini = PathInFolder(folder, "wininit.ini", platform::IsAnsiLeadByte);
  files.fresh = PathInFolder(folder, "wininit.new", platform::IsAnsiLeadByte);
  files.old = PathInFolder(folder, "wininit.old", platform::IsAnsiLeadByte);
  // "wininit.new" is only ever a copy being made, never the only one.
  platform::DeleteNow(files.fresh.c_str());

  std::string content;
  bool iniExists = false;
  if (!ReadCurrent(files, &content, &iniExists)) return false;

  // That family carries the lines out before long names exist.
  std::string shortPath;
  const std::string named = platform::ShortPath(path, &shortPath) ? shortPath : std::string(path);
  const std::string updated = AddLineToSection(content, "rename", "NUL=" + named);
  return Swap(files, iniExists, content, updated);
}
