#include "walk/open_folder.h"

#include <unistd.h>

#include <cstring>

#include "walk/folder_pool.h"

OpenFolder::OpenFolder(int fd, std::string prefix, const struct stat& info)
    : name_(std::move(prefix)), device_(info.st_dev), inode_(info.st_ino), depth_(0), pool_(nullptr), fd_(fd) {}

OpenFolder::OpenFolder(std::shared_ptr<const OpenFolder> parent, std::string name, const struct stat& info, int fd,
                       FolderPool* pool)
    : parent_(std::move(parent)),
      name_(std::move(name)),
      device_(info.st_dev),
      inode_(info.st_ino),
      depth_(parent_->depth_ + 1),
      pool_(pool),
      fd_(fd) {}

OpenFolder::~OpenFolder() {
  if (pool_ != nullptr) {
    pool_->Forget(*this);
  } else {
    close(fd_);
  }
  // A deep chain is let go of from here up one folder at a time: a
  // recursion as deep as the tree would overflow the stack.
  std::shared_ptr<const OpenFolder> up = std::move(parent_);
  // Held by nobody else, it has no other child that could reach it.
  while (up != nullptr && up.use_count() == 1) {
    std::shared_ptr<const OpenFolder> next = std::move(up->parent_);
    up = std::move(next);
  }
}

std::string OpenFolder::PrefixTail(size_t length, const std::string& entry) const {
  // First how far up to go and how long it is, then the names from the end.
  size_t size = 0;
  const OpenFolder* top = this;
  for (;;) {
    size += top->name_.size() + (top->parent_ != nullptr ? 1 : 0);
    if (top->parent_ == nullptr || size >= length) break;
    top = top->parent_.get();
  }
  // One allocation: the path of a deep folder can be megabytes long.
  std::string prefix(size + entry.size(), '/');
  std::memcpy(&prefix[size], entry.data(), entry.size());
  size_t end = size;
  for (const OpenFolder* at = this;; at = at->parent_.get()) {
    if (at->parent_ != nullptr) --end;  // its separator, there already
    end -= at->name_.size();
    std::memcpy(&prefix[end], at->name_.data(), at->name_.size());
    if (at == top) break;
  }
  return prefix;
}

namespace {

// A folder's path is its prefix without the last separator ("/" stays).
std::string WithoutSeparator(std::string prefix) {
  if (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

}  // namespace

std::string OpenFolder::Path() const { return WithoutSeparator(PrefixTail(static_cast<size_t>(-1), "")); }

std::string OpenFolder::EntryPath(const std::string& name) const { return PrefixTail(static_cast<size_t>(-1), name); }

std::string OpenFolder::PathTail(size_t length) const { return WithoutSeparator(PrefixTail(length + 1, "")); }
