#include "walk.h"

#include <string>

#include "path_text.h"
#include "platform.h"

namespace {

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

void WalkFolder(const char* path, FileSink sink, const std::atomic<int>& stopFlag, FolderFailureSink folderFailed) {
  const char separator = platform::PathSeparator();
  const std::string folder = WithoutTrailingSeparator(path, separator, platform::IsAnsiLeadByte);
  platform::FoundEntry entry;
  platform::SearchRef search = platform::FindFirstEntry((folder + separator + "*.*").c_str(), &entry);
  if (search == nullptr) {
    if (folderFailed != nullptr) folderFailed(path);
    return;
  }

  // The child path grows to whatever length it needs: a long path reaches
  // the sink whole, so that a file the system cannot open is reported as such.
  std::string child;
  do {
    if (stopFlag.load() != 0) break;
    child.assign(folder).append(1, separator).append(entry.name);
    if (!entry.isFolder) {
      sink(child.c_str());
    } else if (!IsDotEntry(entry.name) && !entry.isLink) {
      WalkFolder(child.c_str(), sink, stopFlag, folderFailed);
    }
  } while (platform::FindNextEntry(search, &entry));
  platform::FindEnd(search);
}
