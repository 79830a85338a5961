// The quarantine folder of --quarantine: a file that holds the worm inside
// it (a message, an archive) is never rewritten; it is moved here whole, by
// the same rules as a deletion (relative to its folder's descriptor, only
// while its name still names the file that was checked), with a record
// beside it of where it came from.
#pragma once

#include <mutex>
#include <string>

#include "file_check.h"

enum class QuarantineResult {
  Moved,
  Changed,  // the name no longer names the file that was checked: kept
  Failed,   // see the error
};

class Quarantine {
 public:
  Quarantine() = default;
  Quarantine(const Quarantine&) = delete;
  Quarantine& operator=(const Quarantine&) = delete;
  ~Quarantine();

  // Opens the folder; false with errno set when it cannot be.
  bool Open(const std::string& folder);
  int Fd() const { return fd_; }

  // Moves `name` of `folder` (open for reading as `file`, and checked as
  // `checked`) into the quarantine: renamed when on the same file system,
  // else copied, synced and then deleted. `record` is written beside it.
  QuarantineResult Move(int folder, const char* name, int file, const FileIdentity& checked, const std::string& record,
                        int* error);

 private:
  bool CopyInto(int file, const std::string& target, int* error);

  int fd_ = -1;
  std::mutex lock_;
  unsigned serial_ = 0;
};
