// The native scanner's walk: descriptors, never paths. Each folder is opened
// relative to its parent's descriptor and each entry looked at relative to
// its folder's, without following links, so a tree that changes under the
// walk cannot lead it outside. Path strings are built for people only.
// Folders are shared out among a bounded pool of workers; with one worker
// the walk is depth first in listing order. A bounded number of folder
// descriptors is kept open (see FolderPool), so depth costs neither
// descriptors nor more memory than its names.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "walk/open_folder.h"

struct FolderIdentity {
  dev_t Device;
  ino_t Inode;
};

// What the walk meets. Called from the workers at once: must be thread-safe.
class WalkVisitor {
 public:
  // A regular file of `folder`, as fstatat (not following links) saw it;
  // `fd` is the folder's descriptor, held open for the call.
  virtual void File(const OpenFolder& folder, int fd, const char* name, const struct stat& info) = 0;
  // An entry that could not be looked at, or a folder that could not be
  // opened or listed; `what` says which ("cannot list folder", ...), and
  // says it all when `error` is 0.
  virtual void Unreadable(const std::string& path, const char* what, int error) = 0;
  // A mount of a kernel pseudo file system that was not entered.
  virtual void MountPassedOver() = 0;

 protected:
  ~WalkVisitor() = default;
};

struct WalkSettings {
  int Jobs = 1;
  bool OneFileSystem = false;  // no folder of another device than the start
  std::vector<FolderIdentity> Excluded;
  // Read before every entry; once non-zero no new entry is started.
  const std::atomic<int>* Stop = nullptr;
};

// A PATH from the command line, opened: a folder to walk, or a single file
// given with the folder it is in.
struct OpenedTarget {
  FolderRef Folder;      // the folder to walk, or the folder holding the file
  std::string FileName;  // set for a single file
  struct stat FileInfo {};
  std::string Problem;  // why it cannot be scanned; empty when it can
};

// Opens PATH without following a link in its last part: a folder, a regular
// file (as its folder and name) or a problem for the user.
OpenedTarget OpenTarget(const std::string& path);

// Walks an opened folder with settings.Jobs workers and returns when every
// folder has been walked or the stop flag was raised. Each walk lists the
// folder from its beginning, however often the same one is walked.
void WalkTree(const FolderRef& root, const WalkSettings& settings, WalkVisitor& visitor);
