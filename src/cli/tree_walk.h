// The native scanner's walk: descriptors, never paths. Each folder is opened
// relative to its parent's descriptor and each entry looked at relative to
// its folder's, without following links, so a tree that changes under the
// walk cannot lead it outside. Path strings are built for people only.
// Folders are shared out among a bounded pool of workers; with one worker
// the walk is depth first in listing order.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A folder the walk has open. Its descriptor stays open while anything below
// it may still be opened or deleted.
struct OpenFolder {
  OpenFolder(int fd, std::string prefix, dev_t device) : Fd(fd), Prefix(std::move(prefix)), Device(device) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  const int Fd;
  // The folder's path for people with the separator its entries follow:
  // an entry's path is Prefix + name.
  const std::string Prefix;
  const dev_t Device;
};
using FolderRef = std::shared_ptr<const OpenFolder>;

struct FolderIdentity {
  dev_t Device;
  ino_t Inode;
};

// What the walk meets. Called from the workers at once: must be thread-safe.
class WalkVisitor {
 public:
  // A regular file of `folder`, as fstatat (not following links) saw it.
  virtual void File(const OpenFolder& folder, const char* name, const struct stat& info) = 0;
  // An entry that could not be looked at, or a folder that could not be
  // opened or listed; `what` says which ("cannot list folder", ...).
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
// folder has been walked or the stop flag was raised.
void WalkTree(const FolderRef& root, const WalkSettings& settings, WalkVisitor& visitor);
