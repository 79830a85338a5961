// What the watcher could not clean is said once for each change someone
// else makes, never in a loop: its own opens, writes, renames and failed
// cuts are no events it acts on. For each reason a cut or a removal fails (a
// mailbox with a second name, its dotlock held, a kernel lock held on it, a
// removal the system refuses, a cut whose journal the quarantine has no
// room for), one line when the file lands, one more when it changes again,
// and then the watcher is idle. A cut that succeeds is one line, and the
// mailbox the watcher itself wrote is no change to check. A mailbox whose
// locks are held never holds up a copy's removal elsewhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

// A process that holds a kernel write lock on all of `path` until it is
// killed; its pid, once the lock is held.
pid_t HoldKernelLock(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(path.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &whole) != 0) _exit(1);
    [[maybe_unused]] const ssize_t wrote = write(ready[1], "!", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char got = 0;
  const bool held = read(ready[0], &got, 1) == 1;
  close(ready[0]);
  if (!held && holder > 0) waitpid(holder, nullptr, 0);
  return held ? holder : -1;
}

struct FailureCase {
  const char* what;
  const char* name;  // the file that lands in the tree
  Preload preload;
  // Made ready before the watch starts, in `folder` (below the tree).
  std::function<void(WatchTest&, const std::string& folder)> before;
  // The file lands, and later changes once more.
  std::function<void(WatchTest&, const std::string& folder)> land;
  std::function<void(WatchTest&, const std::string& folder)> change;
  size_t linesAfterChange;  // naming the file, in all
  std::vector<std::string> options = {};
};

const std::string kInfectedBox = MboxMessage(CleanMessage("c1@example.org")) + MboxMessage(InfectedMessage());
// A body line that lax readers of mboxes take for the start of a message:
// where the infected message ends is in doubt, so it is never cut.
const std::string kInDoubtBox = [] {
  std::string box = kInfectedBox;
  const std::string hello = "\nhello\n";
  return box.replace(box.rfind(hello), hello.size(), "\nhello\nFrom the desk of Carl: see the attachment.\n");
}();

void AppendToFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// A delivery: one more clean message at the end of the mailbox.
void Deliver(WatchTest&, const std::string& folder) {
  AppendToFile(folder + "/box", MboxMessage(CleanMessage("c2@example.org")));
}

TEST_F(WatchTest, WhatCannotBeCleanedIsSaidOncePerChangeAndTheWatcherThenRests) {
  pid_t holder = -1;
  const FailureCase cases[] = {
      {"a mailbox whose infected message mail programs would part differently",
       "box",
       {},
       {},
       [](WatchTest&, const std::string& folder) { WriteWhole(folder + "/box", kInDoubtBox); },
       Deliver,
       2},
      {"a mailbox whose dotlock is held",
       "box",
       {},
       [](WatchTest&, const std::string& folder) { WriteWhole(folder + "/box.lock", ""); },
       [](WatchTest& t, const std::string& folder) {
         WriteWhole(folder + "/box", kInfectedBox);
         // The cut is tried again later: a copy elsewhere is removed at once.
         WriteWhole(t.tree + "/copy.exe", fixture::InfectedProgram());
         t.WaitGone(t.tree + "/copy.exe");
         EXPECT_EQ(Count(ReadWhole(t.LogPath()), folder + "/box "), 0u) << t.Out();
       },
       Deliver,
       2},
      {"a mailbox another program holds a kernel lock on",
       "box",
       {},
       [&holder](WatchTest&, const std::string& folder) {
         WriteWhole(folder + "/box", MboxMessage(CleanMessage("c0@example.org")));
         holder = HoldKernelLock(folder + "/box");
         ASSERT_GT(holder, 0);
       },
       [](WatchTest&, const std::string& folder) { AppendToFile(folder + "/box", kInfectedBox); },
       Deliver,
       2},
      {"a copy whose removal the system refuses",
       "copy.exe",
       {"unlinkat", "copy.exe", "fail 1"},
       {},
       [](WatchTest&, const std::string& folder) { WriteWhole(folder + "/copy.exe", fixture::InfectedProgram()); },
       [](WatchTest&, const std::string& folder) { WriteWhole(folder + "/copy.exe", fixture::InfectedProgram()); },
       2},
      {"a mailbox whose cut's journal the quarantine has no room for, though the copy alone would fit",
       "box",
       {},
       {},
       [](WatchTest&, const std::string& folder) { WriteWhole(folder + "/box", kInfectedBox); },
       Deliver,
       2,
       {"--quarantine-limit", std::to_string(InfectedMessage().size() * 3 / 2)}},
      {"a mailbox cut cleanly: its new file is no change",
       "box",
       {},
       {},
       [](WatchTest&, const std::string& folder) { WriteWhole(folder + "/box", kInfectedBox); },
       Deliver,
       1},
  };
  TreeOnItsOwnFileSystem();
  const std::string quarantine = base + "/quarantine";
  ASSERT_EQ(mkdir(quarantine.c_str(), 0700), 0);
  int round = 0;
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = tree + "/case" + std::to_string(++round);
    Folder("case" + std::to_string(round));
    unlink(LogPath().c_str());
    if (c.before) c.before(*this, folder);
    std::vector<std::string> args = {"--mail", "--quarantine", quarantine, "-l", LogPath()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(tree);
    ASSERT_TRUE(StartWatch(args, c.preload));
    // The log's lines that name the file; what else the watcher says (its
    // listing, standard error) it says as often.
    const std::string named = folder + "/" + c.name + " ";
    auto said = [&] { return Count(ReadWhole(LogPath()), named); };
    c.land(*this, folder);
    EXPECT_TRUE(WaitFor([&] { return said() >= 1; })) << Out() << Err();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(said(), 1u) << ReadWhole(LogPath());
    c.change(*this, folder);
    EXPECT_TRUE(WaitFor([&] { return said() >= c.linesAfterChange; })) << Out() << Err();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(said(), c.linesAfterChange) << ReadWhole(LogPath());
    // Nor more often in the listing or on standard error.
    const std::string path = folder + "/" + c.name;
    for (const std::string& text : {Out(), Err()}) {
      EXPECT_LE(Count(text, path + " (") + Count(text, path + ":") + Count(text, path + "    "), c.linesAfterChange)
          << text;
    }
    EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
      holder = -1;
    }
  }
}

}  // namespace
