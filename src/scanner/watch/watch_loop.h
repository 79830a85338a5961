// The watch itself: each event of the queue read and placed as it comes. A
// file that lands in a watched tree (written and closed, given a new name,
// moved in) or that is written to gets the scan's size test at once, in the
// loop. A file of a signature size goes to the worker that checks and
// removes, which never waits behind a big parse. With --mail or --archives,
// a file is looked into on a second worker: at once when it landed, after a
// quiet time when it is still being written, after a grace time when it
// lies in a maildir's tmp/ where its delivery agent still holds it, and a
// mailbox to be cut whose locks another program holds is tried again a
// little later, never waited for. A Windows registry is looked at there
// too, whatever the options. Both workers take their users' files in
// turn. A file that has not changed since its last check is not checked
// again. A folder moved in is walked, and an overflow, or a look its owner
// has no more room to put off, is said in the log and followed by a walk of
// every watched tree, so that nothing written meanwhile survives: one walk
// for all that asked before it began.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "record/scan_record.h"
#include "walk/tree_walk.h"
#include "watch/check_schedule.h"
#include "watch/checked_files.h"
#include "watch/event_queue.h"
#include "watch/grown_mailboxes.h"
#include "watch/watch_checks.h"
#include "watch/watch_worker.h"
#include "watch/watched_trees.h"

class WatchLoop {
 public:
  // `mail`: a message in a maildir's tmp/ is left to its delivery agent for
  // a grace time after its last write. `mail` or `archives`: every file may
  // hold the worm inside it, and is looked into.
  WatchLoop(EventQueue& queue, WatchedTrees& trees, const WalkSettings& walk, WatchChecks& run, ScanRecord& record,
            bool mail, bool archives);

  // Handles events until SIGINT or SIGTERM, calling `reopenLog` on SIGHUP;
  // `wakeFd` is CatchWatchSignals'. False with errno when waiting failed.
  // Every check and walk has ended when it returns.
  bool Run(int wakeFd, const std::function<void()>& reopenLog);

 private:
  bool Listen(int wakeFd, const std::function<void()>& reopenLog);
  void Handle(const WatchEvent& event);
  // When a look into a file is due: see CheckSchedule::Put.
  struct LookDue {
    Clock::duration Delay;
    Clock::duration Longest;
  };

  void Landed(const WatchEvent& event, const FolderRef& folder);
  // The signature check of a file of a signature size, on the first
  // worker; a look into it follows, as `due` says, when it is clean.
  void Check(const FolderRef& folder, const PutOff& file, const LookDue& due);
  void PutOffLook(PutOff file, const LookDue& due);
  // Hands the walk wanted, unless one waits there already, and the looks
  // that are due to the second worker, as far as their owners have room.
  void HandOverDue();
  void Look(const FolderRef& folder, const PutOff& file);
  // Whether `name` is looked at on the second worker: any file with --mail
  // or --archives, and a registry always.
  bool LooksInto(const std::string& name) const;
  // Whether `name` is still the file whose state `before` a check had.
  static bool StillThere(const OpenFolder& folder, const std::string& name, const struct stat& before);
  // Remembers the state `before` a check of `name` that said something, if
  // the check left it there.
  void Remember(const OpenFolder& folder, const std::string& name, const struct stat& before);
  // The same for a check that found it clean, `before` taken after the file
  // clock showed `clock`.
  void RememberClean(const OpenFolder& folder, const std::string& name, const struct stat& before,
                     const struct timespec& clock);
  void WalkMovedIn(const OpenFolder& parent, const char* name);
  // Walks every watched tree, for the reasons asked since the last walk.
  void Rescan();

  EventQueue& queue_;
  WatchedTrees& trees_;
  const WalkSettings& walk_;
  WatchChecks& run_;
  ScanRecord& record_;
  const bool mail_;
  const bool looksInside_;
  std::vector<WatchEvent> events_;
  CheckedFiles checked_;
  CheckSchedule schedule_;
  GrownMailboxes mailboxes_;
  // Looks that are due wait for room on the second worker.
  bool heldBack_ = false;
  // Why every watched tree is to be walked (bits gathered until a walk
  // begins, from any thread), and whether a walk is on the second worker,
  // not begun yet.
  std::atomic<unsigned> walkWanted_{0};
  std::atomic<bool> walkHanded_{false};
  WatchWorker checker_;
  WatchWorker looker_;
};
