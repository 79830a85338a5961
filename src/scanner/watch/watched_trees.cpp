/*
 * Each root is added only after a handle made from it opens again through its own descriptor, and
 * that descriptor is kept per file-system id as the mount that later handles are opened against.
 * Locate looks the handle up in the cache. On a miss it opens the handle on that mount, lets
 * PlaceOf walk up through ".." to find the root that holds it, and has Opened build an OpenFolder
 * carrying its path below that root. Every answer, null included, stays cached until Forget or
 * until the cache fills and is cleared whole.
 */
#include "watch/watched_trees.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "watch/folder_name.h"

namespace {

// Folders whose answer is kept, each open while kept.
constexpr size_t kCachedFolders = 256;
// This is the room for the handle's opaque bytes after the file_handle header; name_to_handle_at
// refuses a longer handle.
constexpr size_t kMostHandleBytes = 128;

// A handle's bytes, aligned for the kernel.
union HandleBuffer {
  file_handle Head;
  char Bytes[sizeof(file_handle) + kMostHandleBytes];
};

bool Same(const FolderIdentity& identity, const struct stat& info) {
  return identity.Device == info.st_dev && identity.Inode == info.st_ino;
}

// The f_fsid words are copied into one 64-bit key for mounts_.
uint64_t FileSystemOf(int fd) {
  struct statfs info {};
  fstatfs(fd, &info);
  uint64_t id = 0;
  std::memcpy(&id, &info.f_fsid, sizeof id);
  return id;
}

int OpenByHandle(int mount, std::string_view handle) {
  HandleBuffer buffer;
  // `handle` is the header and the opaque bytes as one span, and a span longer than the buffer is
  // refused before anything is copied.
  if (handle.size() > sizeof buffer) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer.Bytes, handle.data(), handle.size());
  return open_by_handle_at(mount, &buffer.Head, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool WatchedTrees::Add(FolderRef root, std::string* problem) {
  const int fd = root->StartFd();
  // The handle of the root itself must lead back to it.
  HandleBuffer buffer;
  // handle_bytes tells the kernel how much room follows the header, and on return it holds the
  // handle's real length, which cuts the span passed below.
  buffer.Head.handle_bytes = kMostHandleBytes;
  int mountId = 0;
  if (name_to_handle_at(fd, "", &buffer.Head, &mountId, AT_EMPTY_PATH) != 0) {
    *problem = errno == EOPNOTSUPP ? "its file system gives no file handles" : std::strerror(errno);
    return false;
  }
  const int back = OpenByHandle(fd, std::string_view(buffer.Bytes, sizeof buffer.Head + buffer.Head.handle_bytes));
  if (back < 0) {
    *problem = errno == EPERM ? "opening folders by handle needs root (CAP_DAC_READ_SEARCH)" : std::strerror(errno);
    return false;
  }
  close(back);
  // emplace keeps the first root seen on a file system, so a later root on the same one opens
  // handles through the first root's descriptor.
  mounts_.emplace(FileSystemOf(fd), fd);
  roots_.push_back(std::move(root));
  return true;
}

WatchedTrees::Place WatchedTrees::PlaceOf(int fd) const {
  struct stat info;
  if (fstat(fd, &info) != 0) return {};
  int at = fd;
  Place place;
  for (;;) {
    bool excluded = false;
    // The excluded folders are checked first, so an excluded folder inside a root, or a root that
    // is itself excluded, counts as outside.
    for (const FolderIdentity& folder : excluded_) excluded = excluded || Same(folder, info);
    for (size_t root = 0; root < roots_.size() && !excluded && place.Root < 0; ++root) {
      if (roots_[root]->Device() == info.st_dev && roots_[root]->Inode() == info.st_ino) place.Root = int(root);
    }
    struct stat up;
    place.Sure = excluded || place.Root >= 0;
    // Once the answer is known no parent is opened, which ends the loop; O_PATH is enough because
    // the parent is only stat'ed and stepped through.
    const int parent = place.Sure ? -1 : openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Each intermediate descriptor is closed once its parent is open, but the caller's fd is never
    // closed here.
    if (at != fd) close(at);
    if (parent < 0) break;
    const bool stat = fstat(parent, &up) == 0;
    // The top of the file system is its own parent.
    if (!stat || (up.st_dev == info.st_dev && up.st_ino == info.st_ino)) {
      // Reaching the top without meeting a root or an excluded folder is a sure "outside" only if
      // the last fstat worked; a failed openat of ".." also breaks the loop with Sure still false.
      place.Sure = stat;
      close(parent);
      break;
    }
    at = parent;
    info = up;
    // Depth counts the steps taken up: starting at root/a/b, the walk passes a (Depth 1) and then
    // matches root at Depth 2.
    ++place.Depth;
  }
  return place;
}

FolderRef WatchedTrees::Opened(int fd, const Place& place) const {
  const FolderRef& root = roots_[static_cast<size_t>(place.Root)];
  struct stat info;
  // A root itself (Depth 0) is answered with the root's existing OpenFolder, so the new descriptor
  // is closed; a failed fstat gives null.
  if (place.Depth == 0 || fstat(fd, &info) != 0) {
    close(fd);
    return place.Depth == 0 ? root : nullptr;
  }
  // The prefix is the root's entry path for the folder found Depth levels below it, ended with "/"
  // so that entry names can be appended to it.
  const std::string prefix = root->EntryPath(FolderNameBelow(fd, place.Depth)) + "/";
  return std::make_shared<const OpenFolder>(fd, prefix, info);
}

FolderRef WatchedTrees::Locate(uint64_t fileSystem, std::string_view handle,
                               const std::function<void(int fd)>& outside) {
  // The key is the file-system id's raw bytes followed by the handle, so equal handles on
  // different file systems stay apart.
  std::string key(reinterpret_cast<const char*>(&fileSystem), sizeof fileSystem);
  key.append(handle.data(), handle.size());
  const auto known = cache_.find(key);
  // A cached null covers a folder found outside and one whose walk failed, so neither is opened
  // again until the cache is cleared.
  if (known != cache_.end()) return known->second;
  const auto mount = mounts_.find(fileSystem);
  // A handle from a file system with no watched root cannot lie in a watched tree, and this miss
  // is not cached.
  if (mount == mounts_.end()) return nullptr;
  // Gone already: nothing in it to check.
  const int fd = OpenByHandle(mount->second, handle);
  if (fd < 0) return nullptr;
  const Place place = PlaceOf(fd);
  FolderRef folder;
  if (place.Root >= 0) {
    folder = Opened(fd, place);
  } else {
    // `outside` gets the descriptor before it is closed here, so it may use it but must not keep
    // it.
    if (place.Sure && outside) outside(fd);
    close(fd);
  }
  // Clearing the whole cache when it is full keeps it at kCachedFolders entries at most, with no
  // record of age needed.
  if (cache_.size() >= kCachedFolders) cache_.clear();
  cache_.emplace(std::move(key), folder);
  return folder;
}
