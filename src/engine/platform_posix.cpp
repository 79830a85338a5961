// The engine's platform operations on POSIX, for the native scanner. A walk
// here must be safe on any tree: listings give only regular files and real
// folders (symbolic links, pipes, sockets and devices are passed over), and
// opening never follows a link, never blocks and never keeps anything but a
// regular file. Restart requests, the registry and the restart file have no
// meaning here and report failure, so an infected file that cannot be
// deleted comes out as RemoveFailed.
#include "platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform.h"

namespace platform {

namespace {

bool KeepToDevice = false;

// A file descriptor as a FileRef; descriptor 0 must not read as null.
FileRef FromDescriptor(int fd) { return reinterpret_cast<FileRef>(static_cast<intptr_t>(fd) + 1); }
int AsDescriptor(FileRef file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

struct Search {
  DIR* listing;
  dev_t device;
};

enum class EntryKind { File, Folder, PassOver };

EntryKind KindOf(const Search& search, const dirent& found) {
  unsigned char type = found.d_type;
  const bool isDot = std::strcmp(found.d_name, ".") == 0 || std::strcmp(found.d_name, "..") == 0;
  struct stat info;
  // The entry's own type: a symbolic link is a link, wherever it points.
  const bool needStat = type == DT_UNKNOWN || (type == DT_DIR && KeepToDevice && !isDot);
  if (needStat) {
    if (fstatat(dirfd(search.listing), found.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Vanished since the listing: let the scan report it.
      return type == DT_DIR ? EntryKind::Folder : EntryKind::File;
    }
    if (S_ISDIR(info.st_mode)) {
      type = DT_DIR;
      if (KeepToDevice && !isDot && info.st_dev != search.device) return EntryKind::PassOver;
    } else {
      type = S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
  }
  if (type == DT_DIR) return EntryKind::Folder;
  return type == DT_REG ? EntryKind::File : EntryKind::PassOver;
}

// The next entry worth handing to the walk, or false at the end or on a
// failure.
bool NextEntry(Search& search, FoundEntry* entry) {
  for (;;) {
    const dirent* found = readdir(search.listing);
    if (found == nullptr) return false;
    const EntryKind kind = KindOf(search, *found);
    if (kind == EntryKind::PassOver) continue;
    entry->name = found->d_name;
    entry->isFolder = kind == EntryKind::Folder;
    return true;
  }
}

}  // namespace

void KeepToOneFileSystem(bool on) { KeepToDevice = on; }

FileRef OpenForRead(const char* path) {
  // O_NONBLOCK: a pipe that took the file's place must not block the open.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  return FromDescriptor(fd);
}

bool ReadInto(FileRef file, void* buffer, uint32_t count, uint32_t* got) {
  // Like ReadFile on a file: as many bytes as asked, unless the end comes first.
  uint32_t total = 0;
  while (total < count) {
    const ssize_t read = ::read(AsDescriptor(file), static_cast<char*>(buffer) + total, count - total);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      *got = total;
      return false;
    }
    if (read == 0) break;
    total += static_cast<uint32_t>(read);
  }
  *got = total;
  return true;
}

bool SizeOf(FileRef file, uint32_t* low, uint32_t* high) {
  struct stat info;
  if (fstat(AsDescriptor(file), &info) != 0) return false;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  *low = static_cast<uint32_t>(size);
  *high = static_cast<uint32_t>(size >> 32);
  return true;
}

bool Rewind(FileRef file) { return lseek(AsDescriptor(file), 0, SEEK_SET) == 0; }

void Close(FileRef file) { close(AsDescriptor(file)); }

// A file's own mode does not stop its deletion here.
void MakeDeletable(const char*) {}

bool DeleteNow(const char* path) { return unlink(path) == 0; }

bool IsWin9xFamily() { return false; }

bool DeleteAtRestart(const char*) { return false; }

bool WindowsFolder(std::string*) { return false; }

bool ShortPath(const char*, std::string*) { return false; }

TextRead ReadText(const char*, std::string*) { return TextRead::Failed; }

bool WriteNewText(const char*, const std::string&) { return false; }

bool Rename(const char*, const char*) { return false; }

SearchRef FindFirstEntry(const char* pattern, FoundEntry* entry) {
  // The walk asks for "<folder>/*.*", every entry of the folder. The folder
  // is opened without its last separator, so that a link is not followed.
  std::string folder(pattern, std::strlen(pattern) - std::strlen("/*.*"));
  if (folder.empty()) folder = "/";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  DIR* listing = fstat(fd, &info) == 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    close(fd);
    return nullptr;
  }
  Search* search = new Search{listing, info.st_dev};
  if (!NextEntry(*search, entry)) {
    FindEnd(search);
    return nullptr;
  }
  return search;
}

bool FindNextEntry(SearchRef search, FoundEntry* entry) { return NextEntry(*static_cast<Search*>(search), entry); }

void FindEnd(SearchRef search) {
  Search* ended = static_cast<Search*>(search);
  closedir(ended->listing);
  delete ended;
}

uint32_t SystemFolder(char*, uint32_t) { return 0; }

bool DeleteMachineValue(const char*, const char*) { return false; }

// UTF-8 and the other codes used here have no byte that is both a trail
// byte and the separator.
bool IsAnsiLeadByte(unsigned char) { return false; }

char PathSeparator() { return '/'; }

}  // namespace platform
