#include "walk.h"

#include <string>

#include "path_text.h"
#include "platform.h"

namespace {

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

void WalkFolder(const char* path, FileSink sink, const std::atomic<int>& stopFlag) {
  const std::string folder = WithoutTrailingBackslash(path, platform::IsAnsiLeadByte);
  platform::FoundEntry entry;
  platform::SearchRef search = platform::FindFirstEntry((folder + "\\*.*").c_str(), &entry);
  if (search == nullptr) return;

  // The child path grows to whatever length it needs: a long path reaches
  // the sink whole, so that a file the system cannot open is reported as such.
  std::string child;
  do {
    if (stopFlag.load() != 0) break;
    child.assign(folder).append(1, '\\').append(entry.name);
    if (!entry.isFolder) {
      sink(child.c_str());
    } else if (!IsDotEntry(entry.name)) {
      WalkFolder(child.c_str(), sink, stopFlag);
    }
  } while (platform::FindNextEntry(search, &entry));
  platform::FindEnd(search);
}
