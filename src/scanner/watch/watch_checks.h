// What the watch asks of the scan's run, one file at a time: the signature
// check of a file of a signature size with its removal, apart from the look
// into messages, mailboxes and archives, so that each can have a worker of
// its own and a plain copy of the worm never waits behind a big parse.
#pragma once

#include <sys/stat.h>

#include <functional>

#include "formats/container.h"
#include "walk/tree_walk.h"

// How the locks of a mailbox to be cut are taken.
enum class MailLocks {
  Wait,        // waited for, up to a deadline, as a scan does
  Try,         // tried once; held by another program, the failure is said
  TryOrDefer,  // tried once; held by another program, nothing is said
};

enum class InsideResult {
  Nothing,    // nothing inside, or nothing to look into: nothing said
  Said,       // what it holds, or a failure, is on record
  LocksHeld,  // a mailbox to be cut was locked by another program, nothing said
};

// Reads an mbox open as `fd` (as `info` says) for its judgement.
using MboxReading = std::function<ContainerReport(int fd, const struct stat& info)>;

class WatchChecks : public WalkVisitor {
 public:
  // One more file checked, for the totals (the checks below count nothing).
  virtual void Counted() = 0;
  // The signature rule on `name` of `folder` (open as `fd`), and its
  // removal: true when something was said (a removal, a failure).
  virtual bool CheckAndRemove(const OpenFolder& folder, int fd, const char* name) = 0;
  // Looks into `name` when it is a message, a mailbox or an archive (as the
  // run's settings ask) and deals with what it holds.
  virtual InsideResult LookInside(const OpenFolder& folder, int fd, const char* name, MailLocks locks) = 0;
  // The whole of an mbox open as `fd`, judged.
  virtual ContainerReport ScanWholeMbox(int fd) const = 0;
  // Whether `name` may be a Windows registry: such a file is looked at, on
  // the worker that looks into files, whatever else the run looks into.
  virtual bool MayBeRegistry(const char* name) const = 0;
  // Deals with the registry `name` of `folder` (open as `fd`; `info` is the
  // file's) as a scan does: the worm's value removed from a SOFTWARE hive,
  // a 95/98/Me SYSTEM.DAT pointed out.
  virtual void LookAtRegistry(const OpenFolder& folder, int fd, const char* name, const struct stat& info) = 0;
  // From now on: a file met by a walk never waits for a mailbox's locks, and
  // an mbox is read with `reading`.
  virtual void Watching(MboxReading reading) = 0;

 protected:
  ~WatchChecks() = default;
};
