// The watch itself: each event of the queue read and placed as it comes. A
// file written or moved into a watched tree gets the scan's one-file check
// and removal (ScanRun::File, through its folder's descriptor); a folder
// moved in is walked; an overflow is said in the log and followed by a walk
// of every watched tree, so that nothing written meanwhile survives. All of
// it is the worker's, in the order of the events, but a file that cannot be
// the worm and is not to be looked into: its check is its size test, done at
// once.
#pragma once

#include <functional>
#include <vector>

#include "record/scan_record.h"
#include "walk/tree_walk.h"
#include "watch/event_queue.h"
#include "watch/watch_worker.h"
#include "watch/watched_trees.h"

class WatchLoop {
 public:
  // `mail`: a message written in a maildir's tmp/ is checked once it is
  // delivered (renamed into new/ or cur/), never while its agent still holds it.
  // `mail` or `archives`: every file may hold the worm inside it, and is
  // looked into on the worker.
  WatchLoop(EventQueue& queue, WatchedTrees& trees, const WalkSettings& walk, WalkVisitor& run, ScanRecord& record,
            bool mail, bool archives)
      : queue_(queue),
        trees_(trees),
        walk_(walk),
        run_(run),
        record_(record),
        mail_(mail),
        looksInside_(mail || archives) {}

  // Handles events until SIGINT or SIGTERM, calling `reopenLog` on SIGHUP;
  // `wakeFd` is CatchWatchSignals'. False with errno when waiting failed.
  // Every check and walk has ended when it returns.
  bool Run(int wakeFd, const std::function<void()>& reopenLog);

 private:
  bool Listen(int wakeFd, const std::function<void()>& reopenLog);
  void Handle(const WatchEvent& event);
  void Check(const FolderRef& folder, const char* name);
  void WalkMovedIn(const OpenFolder& parent, const char* name);
  void Rescan();

  EventQueue& queue_;
  WatchedTrees& trees_;
  const WalkSettings& walk_;
  WalkVisitor& run_;
  ScanRecord& record_;
  const bool mail_;
  const bool looksInside_;
  std::vector<WatchEvent> events_;
  WatchWorker worker_;
};
