// The trees a watch covers, and the question every event asks: is its
// folder inside one of them? A folder is reached by its handle through the
// watched root's own mount, then walked up through ".." comparing device and
// inode with the roots and the excluded folders: no path string is resolved,
// and a folder that a link took the place of, or that moved out, is found
// where it really is. Answers are kept in a small cache keyed by the handle
// (which never names another folder later), forgotten whenever a folder
// moves, since only that changes where a folder lies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "walk/open_folder.h"
#include "walk/tree_walk.h"

class WatchedTrees {
 public:
  explicit WatchedTrees(std::vector<FolderIdentity> excluded) : excluded_(std::move(excluded)) {}

  // Adds a watched root; false with `*problem` for the user when its file
  // system gives no handles that lead back to its folders.
  bool Add(FolderRef root, std::string* problem);
  const std::vector<FolderRef>& Roots() const { return roots_; }

  // The folder that `handle` names on file system `fileSystem`, open, when
  // it lies in a watched tree below no excluded folder; else null. A folder
  // found for certain to lie outside (its walk up reached the top of its
  // file system or an excluded folder, no step failed) is handed to
  // `outside`, open, first.
  FolderRef Locate(uint64_t fileSystem, std::string_view handle, const std::function<void(int fd)>& outside = {});
  // Where folders lie may have changed.
  void Forget() { cache_.clear(); }

 private:
  struct Place {
    int Root = -1;  // index in roots_, or -1: outside
    size_t Depth = 0;
    bool Sure = false;  // the answer is known, no step of the walk failed
  };
  // Where the open folder `fd` lies, walking up through "..".
  Place PlaceOf(int fd) const;
  FolderRef Opened(int fd, const Place& place) const;

  std::vector<FolderIdentity> excluded_;
  std::vector<FolderRef> roots_;
  std::map<uint64_t, int> mounts_;  // file system id: a root's descriptor on it
  std::map<std::string, FolderRef, std::less<>> cache_;
};
