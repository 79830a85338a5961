// A folder the native scanner's walk has entered: its parent, its own name
// and its identity, never its whole path (a deep tree costs memory that
// grows with its depth, not its square). Its path for people is built from
// the chain of parents only when shown. A walk's start keeps its descriptor
// for its whole life; a subfolder's descriptor belongs to a FolderPool,
// which may give it up and take it again.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

class FolderPool;

// How a folder is opened, relative to its parent: O_NOFOLLOW, a link in its
// place is not entered; O_NONBLOCK and O_NOCTTY, whatever took its place is
// never waited on nor made a terminal.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

class OpenFolder {
 public:
  // A walk's start, or the folder of a file given as PATH, open as `fd`;
  // `prefix` is the path its entries follow: "dir/", "/" or "" for ".".
  OpenFolder(int fd, std::string prefix, const struct stat& info);
  // A subfolder of `parent` named `name`, open as `fd`, in `pool`'s care.
  OpenFolder(std::shared_ptr<const OpenFolder> parent, std::string name, const struct stat& info, int fd,
             FolderPool* pool);
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  const OpenFolder* Parent() const { return parent_.get(); }
  const std::string& Name() const { return name_; }
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }
  // How many folders lie between it and its walk's start.
  size_t Depth() const { return depth_; }
  // A start's descriptor, open for its whole life; -1 for a subfolder.
  int StartFd() const { return pool_ == nullptr ? fd_ : -1; }

  // Its path for people, and an entry's.
  std::string Path() const;
  std::string EntryPath(const std::string& name) const;
  // At least the last `length` bytes of its path (the whole path when it is
  // shorter): what a line of that width can show, at a cost of that width.
  std::string PathTail(size_t length) const;

 private:
  friend class FolderPool;

  // The path with the separator its entries follow, from the folder whose
  // names reach `length` bytes, or from the start; then `entry`.
  std::string PrefixTail(size_t length, const std::string& entry) const;

  // Let go of by a child's destructor, one folder at a time.
  mutable std::shared_ptr<const OpenFolder> parent_;
  const std::string name_;  // a start's: its prefix
  const dev_t device_;
  const ino_t inode_;
  const size_t depth_;
  FolderPool* const pool_;

  // The pool's, under its lock: the descriptor or -1, the workers holding
  // it, its place among the descriptors nobody holds, and whether it was
  // found changed (reported once, never entered again).
  mutable int fd_;
  mutable int leases_ = 0;
  mutable const OpenFolder* older_ = nullptr;
  mutable const OpenFolder* newer_ = nullptr;
  mutable bool lost_ = false;
};

using FolderRef = std::shared_ptr<const OpenFolder>;
