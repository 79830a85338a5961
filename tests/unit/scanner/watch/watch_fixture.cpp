#include "watch_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace scanner {

namespace {

// Why this machine cannot watch, or "".
std::string NoFanotify() {
  const int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME, O_RDONLY);
  if (fd < 0) return std::string("fanotify is not available here: ") + std::strerror(errno);
  close(fd);
  return "";
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void WatchTest::SetUp() {
  const std::string why = NoFanotify();
  if (!why.empty()) GTEST_SKIP() << why;
  ScannerTest::SetUp();
  outside = base + "/outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
}

void WatchTest::TearDown() {
  if (watcher > 0) {
    kill(watcher, SIGKILL);
    waitpid(watcher, nullptr, 0);
  }
  if (!base.empty()) ScannerTest::TearDown();
}

void WatchTest::Launch(std::vector<std::string> args, const Preload& preload) {
  args.insert(args.begin(), "--watch");
  const std::string out = base + "/watch.out";
  const std::string err = base + "/watch.err";
  watcher = fork();
  if (watcher == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (runAsUser != 0 && (setgroups(0, nullptr) != 0 || setgid(runAsUser) != 0 || setuid(runAsUser) != 0)) _exit(126);
    RunScanner(std::move(args), preload);
  }
}

bool WatchTest::Ended() {
  if (waitpid(watcher, &status_, WNOHANG) != watcher) return false;
  watcher = -1;
  return true;
}

bool WatchTest::StartWatch(std::vector<std::string> args, const Preload& preload) {
  Launch(std::move(args), preload);
  const bool said =
      WaitFor([&] { return Err().find("tarvix-scan: watching") != std::string::npos || Ended(); }) && watcher > 0;
  EXPECT_TRUE(said) << Err();
  return said;
}

int WatchTest::WatchThatEnds(std::vector<std::string> args) {
  Launch(std::move(args), {});
  return WaitEnd();
}

int WatchTest::WaitEnd() {
  if (!WaitFor([&] { return Ended(); })) return StopWatch(SIGKILL), -2;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool WatchTest::Signal(int signal) {
  EXPECT_GT(watcher, 0) << "no watcher is running";
  return watcher > 0 && kill(watcher, signal) == 0;
}

int WatchTest::StopWatch(int signal) {
  if (!Signal(signal)) return -3;
  waitpid(watcher, &status_, 0);
  watcher = -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool WatchTest::WaitGone(const std::string& path) {
  const bool gone = WaitFor([&] { return !Exists(path); });
  EXPECT_TRUE(gone) << path << " is still there\n" << Err();
  return gone;
}

}  // namespace scanner
