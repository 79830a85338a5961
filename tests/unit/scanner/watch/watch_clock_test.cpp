// A file the watch has looked into and found clean is passed over at its
// next event only when its size or times changed; but a file system stamps
// times with a coarse clock, some with whole seconds. A message rewritten
// within the second of its last change, after the watch has read it, keeps
// its size and times: it must be looked into again all the same.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "watch_fixture.h"

namespace {

using namespace scanner;

time_t ChangeSecond(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_ctim.tv_sec;
}

// Waits for a new second of the wall clock to begin.
void NextSecond() {
  const time_t now = time(nullptr);
  WaitFor([now] { return time(nullptr) != now; }, 5);
}

// Waits until `name` was closed after reading (the watcher's look) and then
// not opened again for a moment; false when it was never read.
bool ReadByTheWatcher(int inotify, const std::string& name) {
  bool read = false;
  alignas(inotify_event) char buffer[4096];
  pollfd wait{inotify, POLLIN, 0};
  while (poll(&wait, 1, read ? 300 : 30000) > 0) {
    const ssize_t got = ::read(inotify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) read = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return read;
}

TEST_F(WatchTest, AMessageRewrittenWithinTheSecondOfItsLastChangeIsLookedIntoAgain) {
  const std::string why = TreeOnAFileSystemOfWholeSeconds();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string infected = InfectedMessage("late@example.org");
  // One byte of the attachment's base64 spoiled: the message is clean.
  const size_t at = infected.find("\n\n", infected.find("filename=\"setup.exe\"")) + 10;
  std::string clean = infected;
  clean[at] = clean[at] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(StartWatch({"--mail", "--dry-run", "-l", LogPath(), tree}));
  const int inotify = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(inotify_add_watch(inotify, tree.c_str(), IN_CLOSE_NOWRITE), 0);
  // Each try: the clean message saved at the start of a second and read by
  // the watcher, then the byte that makes it the worm's written, all within
  // that second (a try that crossed into the next proves nothing, and is
  // made again).
  int rewrites = 0;
  for (int i = 0; i < 10 && rewrites < 3; ++i) {
    const std::string name = "m" + std::to_string(i) + ".eml";
    const std::string path = tree + "/" + name;
    NextSecond();
    File(name, clean);
    const time_t written = ChangeSecond(path);
    ASSERT_TRUE(ReadByTheWatcher(inotify, name)) << Err();
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, &infected[at], 1, static_cast<off_t>(at)), 1);
    ASSERT_EQ(close(fd), 0);
    if (ChangeSecond(path) != written) continue;
    ++rewrites;
    const std::string line = path + " (message <late@example.org>, attachment setup.exe)    FOUND\n";
    EXPECT_TRUE(WaitFor([&] { return Out().find(line) != std::string::npos; })) << name << "\n" << Out();
  }
  close(inotify);
  EXPECT_GT(rewrites, 0) << "no rewrite fell within the second of its message's last change";
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

}  // namespace
