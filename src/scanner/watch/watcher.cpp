/*
 * Open sets up the event queue, a WatchedTrees holding the excluded folders, and each path as a
 * root whose file system is marked on the queue, then catches the signals. Any failure prints one
 * line on standard error through Refuse and ends the setup. Run says what is watched, tells
 * systemd it is ready, runs a WatchLoop on the signal pipe until it returns, and then tells
 * systemd it is stopping.
 */
#include "watch/watcher.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/name_escape.h"
#include "watch/watch_loop.h"
#include "watch/watch_signals.h"

namespace {

bool Refuse(const std::string& path, const std::string& problem) {
  // An empty path gives a message with no path in it, as for a failure of the queue or of the
  // signals.
  const std::string about = path.empty() ? "" : " " + EscapeName(path);
  std::fprintf(stderr, "tarvix-scan: --watch%s: %s\n", about.c_str(), EscapeName(problem).c_str());
  return false;
}

}  // namespace

bool Watcher::Open(const std::vector<std::string>& paths, const std::vector<FolderIdentity>& excluded) {
  std::string problem;
  if (!queue_.Open(&problem)) return Refuse("", problem);
  trees_ = std::make_unique<WatchedTrees>(excluded);
  for (const std::string& path : paths) {
    // Setup stops at the first path that cannot be watched, so the watch never runs on only some
    // of the paths.
    if (!OpenPath(path)) return false;
  }
  wake_ = CatchWatchSignals();
  if (wake_ < 0) return Refuse("", std::strerror(errno));
  paths_ = paths;
  return true;
}

bool Watcher::OpenPath(const std::string& path) {
  const OpenedTarget target = OpenTarget(path);
  if (!target.Problem.empty()) return Refuse(path, target.Problem);
  if (!target.FileName.empty()) return Refuse(path, "not a folder");
  std::string problem;
  if (!trees_->Add(target.Folder, &problem) || !queue_.MarkFileSystemOf(target.Folder->StartFd(), &problem)) {
    return Refuse(path, problem);
  }
  return true;
}

bool Watcher::Run(const WalkSettings& walk, WatchChecks& run, ScanRecord& record, bool mail, bool archives,
                  const std::function<void()>& reopenLog) {
  std::string watched;
  for (const std::string& path : paths_) watched += (watched.empty() ? "" : ", ") + EscapeName(path);
  std::fprintf(stderr, "tarvix-scan: watching %s\n", watched.c_str());
  const std::string status =
      "READY=1\nSTATUS=Watching " + std::to_string(paths_.size()) + (paths_.size() == 1 ? " tree" : " trees");
  sd_notify(0, status.c_str());
  WatchLoop loop(queue_, *trees_, walk, run, record, mail, archives);
  const bool watched_to_the_end = loop.Run(wake_, reopenLog);
  // errno is taken at once, before sd_notify and fprintf can change it.
  const int error = errno;
  sd_notify(0, "STOPPING=1");
  if (!watched_to_the_end) std::fprintf(stderr, "tarvix-scan: --watch: cannot read events: %s\n", std::strerror(error));
  return watched_to_the_end;
}
