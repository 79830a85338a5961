// One candidate file, relative to the descriptor of its folder: the engine's
// signature rule on the opened file, and a deletion that happens only while
// the name still names the very file that was checked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>

struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const FileIdentity& other) const { return Device == other.Device && Inode == other.Inode; }
};

enum class CandidateVerdict {
  Clean,  // not the worm, or no regular file any more
  Infected,
  OpenFailed,  // could not be opened
  ReadFailed,  // opened, but a read failed before the verdict
};

struct CandidateCheck {
  CandidateVerdict Verdict = CandidateVerdict::Clean;
  const char* Detection = nullptr;  // for an infected file
  FileIdentity Identity;            // of the file that was read
  int Error = 0;                    // errno of a failure
};

// Opens `name` in `folder` with `flags`, leaving its access time as it was
// where the kernel lets us (to root, and to the file's owner): reading a
// mailbox must not look like its user reading it, for mail programs say
// there is new mail while the access time is behind the modification time.
// A descriptor, or -1 with errno.
int OpenWithoutAccessTime(int folder, const char* name, int flags);

// Opens `name` in `folder` for reading without following a link, never
// blocking on, nor taking as a terminal, what is not a regular file, and
// without touching its access time. A descriptor, or -1 with errno.
int OpenInFolder(int folder, const char* name);

// Opens `name` in `folder` as above and applies the signature rule.
CandidateCheck CheckCandidate(int folder, const char* name);

// Whether `name` in `folder` still names the file `checked` (links not
// followed). False with *error 0 when it names another file, with the errno
// when it cannot be looked at. `names`, where given, gets how many names the
// file has.
bool StillNames(int folder, const char* name, const FileIdentity& checked, int* error, nlink_t* names = nullptr);

enum class RemoveResult {
  Deleted,
  DeletedBefore,  // gone, and it was among the files deleted last: nothing to say
  Changed,        // the name no longer names the file that was checked: kept
  Failed,         // the deletion failed (see the error)
};

// The files deleted last with their last name, for one run's deletions made
// one at a time: two looks that found one file before it went (the watch's
// walk of a folder moved in and the events of the files in it may meet)
// delete it once. A file that keeps another name is not among them: the
// second look at a name gone then says so, for the file may live on.
class DeletedFiles {
 public:
  void Add(const FileIdentity& file);
  bool Holds(const FileIdentity& file) const;

 private:
  static constexpr size_t kRemembered = 256;
  std::deque<FileIdentity> last_;
};

// Deletes `name` in `folder` while it still names the file `checked`, and
// keeps it in `deleted` where that was its last name.
RemoveResult RemoveChecked(int folder, const char* name, const FileIdentity& checked, DeletedFiles* deleted,
                           int* error);
