// The quarantine folder of --quarantine: a file that holds the worm inside
// it (a message, an archive) is never rewritten; it is set aside whole. What
// the quarantine holds is root's: a new file of mode 0600 with exactly the
// bytes that were checked (never the user's inode, which a hard link made
// beforehand would let them change), and only then is the original removed,
// by the same rules as a deletion (relative to its folder's descriptor, only
// while its name still names the file that was checked), with a record
// beside the copy of where it came from. A copy that would break the
// quarantine's budget is not made: the file or message stays where it is,
// and the reason is "quarantine full".
#pragma once

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "walk/file_check.h"
#include "walk/quarantine_budget.h"

// Files larger than this are not copied into the quarantine: the most the
// scanner reads of one archive.
constexpr off_t kMostQuarantined = off_t{256} << 20;

// The file as it was when it was checked, to tell whether it changed since.
struct CheckedFile {
  FileIdentity Identity;
  off_t Size = 0;
  struct timespec Modified {};
  struct timespec Changed {};
};
CheckedFile CheckedFileOf(const struct stat& info);
// Whether the open file is still as it was checked: the same file, size and
// times (any write since moves the times on).
bool StillAsChecked(int file, const CheckedFile& checked);

enum class QuarantineResult {
  Moved,
  Changed,  // the file changed after it was checked: kept where it is
  Failed,   // see the reason
};

class Quarantine {
 public:
  Quarantine() = default;
  Quarantine(const Quarantine&) = delete;
  Quarantine& operator=(const Quarantine&) = delete;
  ~Quarantine();

  // Opens the folder without following a link in its last part. False,
  // with the reason, when it cannot be opened, or when it is not owned by
  // the user the scanner runs as or can be written by anyone else.
  bool Open(const std::string& folder, const QuarantineLimits& limits, std::string* problem);
  int Fd() const { return fd_; }

  // Copies `file` (open for reading, checked as `checked`) into the
  // quarantine, then removes `name` of `folder` if it still names the
  // checked file. `holdsTheWorm` checks the copy, open for reading, again.
  // `record` is written beside the copy. The copy is made first; then
  // `serialise` (the lock that orders deletions and their records) is taken
  // for the removal and left held, so that the caller's record of it comes
  // before the next deletion.
  QuarantineResult Move(int folder, const char* name, int file, const CheckedFile& checked,
                        const std::function<bool(int copy)>& holdsTheWorm, const std::string& record,
                        std::unique_lock<std::mutex>* serialise, std::string* why);

  // Copies bytes `begin` to `end` of `file` (a message of a mailbox, which
  // the caller holds locked and removes from there itself) into the
  // quarantine as a file of its own, checks the copy with `holdsTheWorm`,
  // writes `record` beside it, and syncs both and the quarantine folder.
  // Gives the copy's name in `kept`; false, with the reason, when the copy
  // is not there whole.
  bool Keep(const char* name, int file, off_t begin, off_t end, const std::function<bool(int copy)>& holdsTheWorm,
            const std::string& record, std::string* kept, std::string* why);
  // Removes a copy that Keep made, and its record, when the message stayed
  // where it was after all.
  void Discard(const std::string& kept);

  // Room in the budget for files the caller writes into the folder itself
  // (a cut's journal, `names` its versions), taken as a copy's is, until
  // ReleaseRoom(names.front()). False, with the reason ("quarantine full"
  // when it would break the budget), when not.
  bool TakeRoom(const std::vector<std::string>& names, int64_t size, std::string* why);
  void ReleaseRoom(const std::string& first);

 private:
  // A free name in the quarantine for a copy of `name` of `size` bytes
  // with its record, its room taken and then the copy created (mode 0600).
  // -1 with the reason on failure, kQuarantineFull when there is no room.
  // No file is in the folder before its room is taken: the budget's count
  // takes any file outside a room as whole.
  int CreateCopy(const char* name, int64_t size, std::string* target, std::string* why);

  int fd_ = -1;
  QuarantineBudget budget_;
  std::mutex names_;
  unsigned serial_ = 0;
};
