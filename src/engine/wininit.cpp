#include "wininit.h"

#include <string>

#include "ini_text.h"
#include "path_text.h"
#include "platform.h"

namespace {

// The new content is written beside the file and swapped in by renames, so
// that a whole copy exists at every moment: that family has no atomic
// replace.
bool ReplaceText(const std::string& target, bool targetExists, const std::string& folder, const std::string& content) {
  const std::string fresh = PathInFolder(folder, "wininit.new", platform::IsAnsiLeadByte);
  const std::string old = PathInFolder(folder, "wininit.old", platform::IsAnsiLeadByte);
  // Leftovers of a swap cut short would block the renames.
  platform::DeleteNow(fresh.c_str());
  platform::DeleteNow(old.c_str());

  if (!platform::WriteNewText(fresh.c_str(), content)) return false;
  if (targetExists && !platform::Rename(target.c_str(), old.c_str())) {
    platform::DeleteNow(fresh.c_str());
    return false;
  }
  if (!platform::Rename(fresh.c_str(), target.c_str())) {
    if (targetExists) platform::Rename(old.c_str(), target.c_str());
    platform::DeleteNow(fresh.c_str());
    return false;
  }
  if (targetExists) platform::DeleteNow(old.c_str());
  return true;
}

}  // namespace

bool AddWininitDeletion(const char* path) {
  std::string folder;
  if (!platform::WindowsFolder(&folder)) return false;
  const std::string ini = PathInFolder(folder, "wininit.ini", platform::IsAnsiLeadByte);

  std::string content;
  const platform::TextRead read = platform::ReadText(ini.c_str(), &content);
  if (read == platform::TextRead::Failed) return false;
  if (read == platform::TextRead::Missing) content.clear();

  // That family carries the lines out before long names exist.
  std::string shortPath;
  const std::string named = platform::ShortPath(path, &shortPath) ? shortPath : std::string(path);
  const std::string updated = AddLineToSection(content, "rename", "NUL=" + named);
  return ReplaceText(ini, read == platform::TextRead::Read, folder, updated);
}
