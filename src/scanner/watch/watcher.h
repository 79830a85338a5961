// tarvix-scan --watch: every PATH opened and checked at the start (a PATH
// that cannot be watched ends the run with a reason, never a watcher that
// sees nothing), then each event handled until SIGINT or SIGTERM, with
// systemd told when the watch is ready.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/scan_record.h"
#include "walk/tree_walk.h"
#include "watch/event_queue.h"
#include "watch/watch_checks.h"
#include "watch/watched_trees.h"

class Watcher {
 public:
  Watcher() = default;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Opens the queue, each PATH and its file system's mark, and catches the
  // watch's signals; false after saying on standard error what is wrong.
  bool Open(const std::vector<std::string>& paths, const std::vector<FolderIdentity>& excluded);
  // Says it is watching, then handles events until SIGINT or SIGTERM,
  // calling `reopenLog` on SIGHUP. False after saying why when waiting for
  // events failed.
  // `mail`, `archives`: see WatchLoop.
  bool Run(const WalkSettings& walk, WatchChecks& run, ScanRecord& record, bool mail, bool archives,
           const std::function<void()>& reopenLog);

 private:
  // False after saying what is wrong with `path`.
  bool OpenPath(const std::string& path);

  EventQueue queue_;
  std::unique_ptr<WatchedTrees> trees_;
  std::vector<std::string> paths_;
  int wake_ = -1;
};
