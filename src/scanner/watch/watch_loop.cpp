#include "watch/watch_loop.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "engine/signature.h"
#include "mailbox/mail_locks.h"
#include "walk/stop_signals.h"
#include "watch/watch_signals.h"

namespace {

// A file still being written is looked into once its writes have stopped
// this long, and at the latest this long after its first write, however
// often it is written.
constexpr Clock::duration kQuietTime = std::chrono::milliseconds(200);
constexpr Clock::duration kLongestPutOff = std::chrono::seconds(2);
// A delivery agent writes a message into a maildir's tmp/ and moves it into
// new/ within moments; a file still there this long after its last write is
// no delivery, and is looked into like any other.
constexpr Clock::duration kMaildirGrace = std::chrono::minutes(1);
// A mailbox whose locks another program holds is tried again this often, so
// many times, and then its failure is said.
constexpr Clock::duration kLockRetryEvery = std::chrono::seconds(1);
constexpr int kMostLockTries = 10;
// How many tasks wait on each worker; and, on the second, for each user.
constexpr size_t kMostChecksWaiting = 256;
constexpr size_t kMostLooksWaiting = 4096;
constexpr size_t kMostLooksWaitingPerOwner = 16;
// After events, the loop lets the next ones gather this long before it
// waits for them again: a writer's event that finds the loop waiting must
// wake it, and that wake-up was most of what watching cost the writer. A
// copy's removal waits at most this much longer.
constexpr int kGatherMilliseconds = 2;
// Why every watched tree is walked.
constexpr unsigned kOverflowed = 1;
constexpr unsigned kScheduleFull = 2;

bool IsFolder(int at, const char* name, struct stat* info) {
  return fstatat(at, name, info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info->st_mode);
}

// Whether the open folder `fd` is the tmp/ of a maildir: beside new/ and cur/.
bool IsMaildirTmp(int fd) {
  struct stat self, tmp, other;
  return fstat(fd, &self) == 0 && IsFolder(fd, "../tmp", &tmp) && tmp.st_dev == self.st_dev &&
         tmp.st_ino == self.st_ino && IsFolder(fd, "../new", &other) && IsFolder(fd, "../cur", &other);
}

// `name` of `folder` as it is now, when it is a regular file.
bool StatFile(const OpenFolder& folder, const std::string& name, struct stat* info) {
  return fstatat(folder.StartFd(), name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info->st_mode);
}

}  // namespace

WatchLoop::WatchLoop(EventQueue& queue, WatchedTrees& trees, const WalkSettings& walk, WatchChecks& run,
                     ScanRecord& record, bool mail, bool archives)
    : queue_(queue),
      trees_(trees),
      walk_(walk),
      run_(run),
      record_(record),
      mail_(mail),
      looksInside_(mail || archives),
      mailboxes_([&run](int fd) { return run.ScanWholeMbox(fd); }),
      checker_(kMostChecksWaiting, false),
      looker_(kMostLooksWaiting, true) {
  run_.Watching([this](int fd, const struct stat& info) { return mailboxes_.Read(fd, info); });
}

bool WatchLoop::Run(int wakeFd, const std::function<void()>& reopenLog) {
  const bool listened = Listen(wakeFd, reopenLog);
  const int error = errno;
  // Nothing is checked once the watch is over: its record is closed next.
  checker_.Finish();
  looker_.Finish();
  errno = error;
  return listened;
}

bool WatchLoop::Listen(int wakeFd, const std::function<void()>& reopenLog) {
  bool heard = false;
  while (StopCause().load() == 0) {
    if (heard) {
      pollfd wake{wakeFd, POLLIN, 0};  // a signal still ends the pause at once
      if (poll(&wake, 1, kGatherMilliseconds) < 0 && errno != EINTR) return false;
    }
    pollfd waits[2] = {{queue_.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(waits, 2, schedule_.MillisecondsToNext(heldBack_)) < 0 && errno != EINTR) return false;
    if (TakeReopenRequest(wakeFd)) {
      checker_.WhileIdle([&] { looker_.WhileIdle(reopenLog); });
    }
    int read = 0;
    heard = false;
    while (StopCause().load() == 0 && (read = queue_.Read(&events_)) > 0) {
      heard = true;
      for (const WatchEvent& event : events_) {
        if (StopCause().load() != 0) break;
        Handle(event);
      }
      HandOverDue();
    }
    if (read < 0) return false;
    HandOverDue();
  }
  return true;
}

void WatchLoop::Handle(const WatchEvent& event) {
  if (event.Kind == WatchEventKind::Overflow) {
    // A folder may have moved in unheard of.
    trees_.Forget();
    queue_.HearAllFolders();
    walkWanted_ |= kOverflowed;
    return;
  }
  // Where folders lie changes only when one moves.
  if (event.Kind == WatchEventKind::FolderMovedIn) trees_.Forget();
  // What is written in a folder outside the watched trees is not heard of
  // again, until a folder moves in.
  const FolderRef folder = trees_.Locate(event.FileSystem, event.Handle, [this](int fd) { queue_.IgnoreFolder(fd); });
  if (folder == nullptr) return;
  if (event.Kind == WatchEventKind::FolderMovedIn) {
    // It may be one that was outside, ignored, with what was written in it
    // since: heard of again before its walk begins, which finds the rest.
    queue_.HearAllFolders();
    looker_.Hand(0, {}, [this, folder, name = std::string(event.Name)] { WalkMovedIn(*folder, name.c_str()); });
  } else {
    Landed(event, folder);
  }
}

void WatchLoop::Landed(const WatchEvent& event, const FolderRef& folder) {
  struct stat info;
  // Pipes, sockets, devices and links are never opened. The name ends in
  // the queue's buffer with its zero.
  if (fstatat(folder->StartFd(), event.Name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      checked_.Unchanged(info)) {
    return;
  }
  const PutOff file{
      event.FileSystem, std::string(event.Handle), std::string(event.Name), info.st_uid, {info.st_dev, info.st_ino}};
  // Counted once for the totals: when it is closed, moved in or linked in,
  // not at each write.
  const bool landed = event.Kind == WatchEventKind::Written || event.Kind == WatchEventKind::MovedIn ||
                      (event.Kind == WatchEventKind::Created && info.st_size != 0);
  if (!LooksInto(file.Name) && !IsSignatureSize(static_cast<uint64_t>(info.st_size))) {
    // A file of neither of the worm's sizes, not to be looked into, costs
    // the check only its size test: done here at once.
    if (landed) run_.File(*folder, folder->StartFd(), file.Name.c_str(), info);
    return;
  }
  if (landed) run_.Counted();
  // When a look into it is due.
  LookDue due{Clock::duration::zero(), Clock::duration::zero()};
  if (mail_ && IsMaildirTmp(folder->StartFd())) {
    due = {kMaildirGrace, 10 * kMaildirGrace};
  } else if (event.Kind == WatchEventKind::Modified) {
    due = {kQuietTime, kLongestPutOff};
  }
  if (IsSignatureSize(static_cast<uint64_t>(info.st_size))) {
    Check(folder, file, due);
  } else if (info.st_size != 0) {  // an empty file has nothing to look into yet
    PutOffLook(file, due);
  }
}

void WatchLoop::Check(const FolderRef& folder, const PutOff& file, const LookDue& due) {
  checker_.Hand(file.Owner, file.File, [this, folder, file, due] {
    struct stat before;
    // Checked since it was queued, and not changed since: nothing new.
    if (!StatFile(*folder, file.Name, &before) || checked_.Unchanged(before)) return;
    // A clean file is not remembered: it costs one read to check again, and
    // a new file given its inode number within the same tick of the clock
    // would have its size and times.
    if (run_.CheckAndRemove(*folder, folder->StartFd(), file.Name.c_str())) {
      Remember(*folder, file.Name, before);
    } else if (LooksInto(file.Name)) {
      PutOffLook(file, due);
      WakeWatchLoop();
    }
  });
}

void WatchLoop::PutOffLook(PutOff file, const LookDue& due) {
  // Too many files of its owner wait to be looked into: as when the
  // kernel's queue overflows, nothing is lost, every watched tree is walked
  // (handed over by the loop, which the threads that put looks off wake).
  if (!schedule_.Put(std::move(file), due.Delay, due.Longest)) walkWanted_ |= kScheduleFull;
}

void WatchLoop::HandOverDue() {
  if (walkWanted_ != 0 && !walkHanded_.exchange(true)) looker_.Hand(0, {}, [this] { Rescan(); });
  std::map<uid_t, size_t> handed;
  const std::vector<PutOff> due = schedule_.TakeDue([&](uid_t owner) {
    size_t& count = handed[owner];
    if (looker_.Full() || looker_.Waiting(owner) + count >= kMostLooksWaitingPerOwner) return false;
    ++count;
    return true;
  });
  for (const PutOff& file : due) {
    const FolderRef folder = trees_.Locate(file.FileSystem, file.Handle);
    if (folder != nullptr) looker_.Hand(file.Owner, file.File, [this, folder, file] { Look(folder, file); });
  }
  heldBack_ = schedule_.MillisecondsToNext(false) == 0;
}

void WatchLoop::Look(const FolderRef& folder, const PutOff& file) {
  struct stat before;
  const struct timespec clock = FileClockNow();
  if (!StatFile(*folder, file.Name, &before) || checked_.Unchanged(before)) return;
  // The file may have reached one of the worm's sizes since the event that
  // queued this look (a copy still being written when that event was read):
  // the state marked checked below must have had its signature check too, or
  // the event of its last write, read later, would pass it over as unchanged.
  if (run_.CheckAndRemove(*folder, folder->StartFd(), file.Name.c_str())) {
    Remember(*folder, file.Name, before);
    return;
  }
  // Once per change: not again when the look is put off for a mailbox's locks.
  if (file.Tries == 0 && run_.MayBeRegistry(file.Name.c_str())) {
    run_.LookAtRegistry(*folder, folder->StartFd(), file.Name.c_str(), before);
  }
  const bool mayDefer = file.Tries < kMostLockTries;
  auto again = [&] {
    PutOff next = file;
    ++next.Tries;
    PutOffLook(std::move(next), {kLockRetryEvery, kLockRetryEvery});
  };
  // Still locked: not worth reading it again to find that out.
  if (file.Tries > 0 && mayDefer && MailboxLocked(folder->StartFd(), file.Name)) return again();
  const InsideResult result =
      run_.LookInside(*folder, folder->StartFd(), file.Name.c_str(), mayDefer ? MailLocks::TryOrDefer : MailLocks::Try);
  if (result == InsideResult::LocksHeld) return again();
  // What was said is not said again; a clean look is remembered for what a
  // parse costs, but not for a file of the worm's sizes (see Check).
  if (result == InsideResult::Said) {
    Remember(*folder, file.Name, before);
  } else if (!IsSignatureSize(static_cast<uint64_t>(before.st_size))) {
    RememberClean(*folder, file.Name, before, clock);
  }
}

bool WatchLoop::LooksInto(const std::string& name) const {
  // A registry is read whole, up to 256 MiB: never on this thread, nor on
  // the worker that removes copies.
  return looksInside_ || run_.MayBeRegistry(name.c_str());
}

bool WatchLoop::StillThere(const OpenFolder& folder, const std::string& name, const struct stat& before) {
  // A file removed by its check is nothing to remember: its inode number is
  // free again, and a new file given it within the same tick of the clock
  // would have the same size and times, and be passed over as unchanged.
  struct stat after;
  return StatFile(folder, name, &after) && after.st_dev == before.st_dev && after.st_ino == before.st_ino;
}

void WatchLoop::Remember(const OpenFolder& folder, const std::string& name, const struct stat& before) {
  if (StillThere(folder, name, before)) checked_.Checked(before);
}

void WatchLoop::RememberClean(const OpenFolder& folder, const std::string& name, const struct stat& before,
                              const struct timespec& clock) {
  if (StillThere(folder, name, before)) checked_.CheckedClean(before, clock);
}

void WatchLoop::WalkMovedIn(const OpenFolder& parent, const char* name) {
  const int fd = openat(parent.StartFd(), name, kFolderOpenFlags);
  struct stat info;
  if (fd < 0) return;  // gone again, or no folder any more
  if (fstat(fd, &info) != 0) {
    close(fd);
    return;
  }
  WalkTree(std::make_shared<const OpenFolder>(fd, parent.EntryPath(name) + "/", info), walk_, run_);
}

void WatchLoop::Rescan() {
  // What asks from here on may come after this walk passed its folder: it
  // needs a walk of its own. What asked before is walked now, and a walk
  // handed over in between finds nothing left to do.
  walkHanded_ = false;
  const unsigned why = walkWanted_.exchange(0);
  if (why == 0) return;
  if ((why & kOverflowed) != 0) record_.Note("Event queue overflowed: scanning the watched trees");
  if ((why & kScheduleFull) != 0) record_.Note("Too many files wait to be looked into: scanning the watched trees");
  for (const FolderRef& root : trees_.Roots()) {
    if (StopCause().load() != 0) break;
    WalkTree(root, walk_, run_);
  }
}
