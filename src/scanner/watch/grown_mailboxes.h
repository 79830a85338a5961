// An mbox that only grew since its last clean check is read from where that
// check ended, not from its start: one delivery into a mailbox of gigabytes
// costs what it costs in a small one. What was checked is remembered per
// mailbox: its birth time, its size, where its last message began (the
// resume point: that message and everything after it are read again, since
// it may have been checked half written) and a digest of the 64 KiB before
// the resume point. The mailbox is read whole again unless it is the same
// file (device, inode, birth time), it is larger than it was, those 64 KiB
// are byte for byte what they were and a message still begins at the resume
// point. Every rewrite a mail program makes (a message deleted, mail
// sorted, flags written into a header) shifts or changes those bytes or
// makes a new file, and so is read whole. What this cannot see: bytes
// overwritten in place, at the same length, before that window, in a
// mailbox that then also grew; only someone who may write the mailbox can do
// that, and the daily scan reads it whole. A mailbox in which something was
// found is read whole at its next change; one in which a part could not be
// read (past a bound) is not: reading it again would meet the same bound.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "formats/container.h"

class GrownMailboxes {
 public:
  // `whole`: the judgement of a whole mbox open as `fd`.
  explicit GrownMailboxes(std::function<ContainerReport(int fd)> whole) : whole_(std::move(whole)) {}

  // The judgement of the mbox open as `fd` (as `info` says): of what it
  // gained since its last clean check, when that is all that changed;
  // otherwise of all of it. Finds and failures always come from a whole
  // read, so that their places are the mailbox's own.
  ContainerReport Read(int fd, const struct stat& info);

 private:
  struct Checked {
    struct timespec Born;
    off_t End;     // its size then
    off_t Resume;  // where its last message began
    std::string Digest;
  };

  // Whether the bytes from `resume` on, read apart, are clean; then
  // `*next` is where their last message begins.
  bool TailClean(int fd, off_t resume, off_t end, off_t* next) const;
  // Remembers `checked` for the mailbox of `info`, or forgets it.
  void Remember(const struct stat& info, const Checked* checked);

  const std::function<ContainerReport(int fd)> whole_;
  std::mutex lock_;
  std::unordered_map<ino_t, std::pair<dev_t, Checked>> mailboxes_;
};
