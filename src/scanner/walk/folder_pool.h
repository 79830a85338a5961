// The descriptors of a walk's subfolders, a bounded number of them open at
// a time. A worker leases the descriptor of the folder whose entries it is
// handling (its files are checked, deleted and moved through it) and gives
// it back when it goes on; of the descriptors nobody holds, the least
// recently used are closed once more than the bound are open. A folder
// whose descriptor was given up is reached again through its child's ".."
// or by name from its nearest open ancestor, each step checked to be the
// very folder (device and inode) that was entered: one that changed is
// never entered again. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "walk/open_folder.h"

// Why a folder could not be taken again.
struct LostFolder {
  const OpenFolder* Folder = nullptr;  // the folder on the way that failed
  int Error = 0;                       // errno, or 0 when it changed
  bool Fresh = false;                  // first found now: to be reported
};

class FolderPool {
 public:
  explicit FolderPool(size_t bound) : bound_(bound) {}
  FolderPool(const FolderPool&) = delete;
  FolderPool& operator=(const FolderPool&) = delete;

  // How many descriptors a walk with `jobs` workers may keep, under the
  // process's limit, leaving room for the files being checked.
  static size_t BoundFor(int jobs);

  // A subfolder of `parent` just opened as `fd`: leased to the caller.
  FolderRef Adopt(FolderRef parent, std::string name, const struct stat& info, int fd);
  // Leases `folder`'s descriptor, taking it again if it was given up:
  // through `child`'s ".." when that is an open subfolder of it (the walk
  // coming back up), else by name. -1 when it could not, with why in *lost.
  int Take(const OpenFolder& folder, const OpenFolder* child, LostFolder* lost);
  // Ends a lease.
  void Give(const OpenFolder& folder);

 private:
  friend class OpenFolder;
  // A folder's end: its descriptor closed, if open.
  void Forget(const OpenFolder& folder);

  // With the lock held, from here on.
  int ThroughDotDot(const OpenFolder& folder, const OpenFolder& child);
  int ByName(const OpenFolder& folder, LostFolder* lost);
  void Kept(const OpenFolder& folder, int fd, bool leased);
  // Among the descriptors nobody holds: the newest, or none.
  void LinkNewest(const OpenFolder& folder);
  void Unlink(const OpenFolder& folder);
  void Evict();

  const size_t bound_;
  std::mutex lock_;
  size_t open_ = 0;
  // Open descriptors nobody holds, the least recently used first.
  const OpenFolder* oldest_ = nullptr;
  const OpenFolder* newest_ = nullptr;
};
