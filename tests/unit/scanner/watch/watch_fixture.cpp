/*
 * Runs the scanner with --watch as a forked child whose standard output and error go to files
 * under base, and watches it only by polling those files, /proc and waitpid against deadlines.
 * Launch forks the child; StartWatch waits for its "watching" line or its end; Ended, StopWatch
 * and WaitEnd reap it, keep its status in status_ and set watcher to -1, so TearDown kills only a
 * child still running. The tree helpers mount a file system and record it in mounted_ for TearDown
 * to detach. The free functions build the messages and mailboxes the tests write.
 */
#include "watch_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "infected_fixture.h"

namespace scanner {

namespace {

// Why this machine cannot watch, or "".
std::string NoFanotify() {
  // Opening and at once closing a notification group shows whether this kernel and user allow
  // fanotify at all; errno's text becomes the skip message.
  const int fd = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME, O_RDONLY);
  if (fd < 0) return std::string("fanotify is not available here: ") + std::strerror(errno);
  close(fd);
  return "";
}

}  // namespace

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  // The search resumes after each match's end, so matches never overlap: "aa" occurs twice in
  // "aaaa", not three times.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string InfectedMessage(const std::string& id) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string bytes = fixture::InfectedProgram();
  std::string encoded;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t group = 0;
    // Each group packs three bytes into 24 bits, with missing bytes past the end taken as zero.
    for (size_t i = 0; i < 3; ++i) group = group << 8 | (at + i < bytes.size() ? uint8_t(bytes[at + i]) : 0);
    // With r bytes left, r+1 characters are encoded and the rest are '=': for r = 1, two
    // characters and "==".
    for (size_t i = 0; i < 4; ++i) encoded += i <= bytes.size() - at ? kAlphabet[group >> (18 - 6 * i) & 63] : '=';
    // A newline after the group that starts at 54 within each 57 bytes gives lines of 76
    // characters.
    if (at % 57 == 54) encoded += "\n";
  }
  // The test that spoils one byte searches for the "\n\n" after filename="setup.exe", so the
  // attachment's headers must end in an empty line right before the base64.
  return "From: a@example.org\nTo: b@example.org\nMessage-ID: <" + id +
         ">\nSubject: hi\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhello\n--b\n"
         "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: attachment; filename=\"setup.exe\"\n\n" +
         encoded + "\n--b--\n";
}

std::string MboxMessage(const std::string& message) {
  return "From a@example.org Sat Jan  1 00:00:00 2022\n" + message + "\n";
}

std::string CleanMessage(const std::string& id, size_t bodyBytes) {
  std::string body;
  while (body.size() < bodyBytes) body += "Nothing to see here, only a line of plain text for the mailbox.\n";
  return "From: a@example.org\nTo: b@example.org\nMessage-ID: <" + id + ">\nSubject: hi\n\n" + body;
}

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
  // Skipping before ScannerTest::SetUp leaves base empty, which TearDown checks before calling
  // ScannerTest::TearDown.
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
  // MNT_DETACH detaches the mount even while something still holds files open in it.
  if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  if (!base.empty()) ScannerTest::TearDown();
}

void WatchTest::TreeOnItsOwnFileSystem() {
  const std::string folder = base + "/own";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(mount("tarvix-test", folder.c_str(), "tmpfs", 0, "size=256m,mode=755"), 0) << std::strerror(errno);
  mounted_ = folder;
  tree = folder + "/tree";
  outside = folder + "/outside";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
}

std::string WatchTest::TreeOnAFileSystemOfWholeSeconds() {
  const std::string image = base + "/seconds.img";
  const std::string folder = base + "/seconds";
  if (mkdir(folder.c_str(), 0755) != 0) return std::strerror(errno);
  // 128-byte inodes have no room for fractions of a second.
  const std::string make = "truncate -s 16M '" + image + "' && mkfs.ext2 -q -F -I 128 '" + image +
                           "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + folder + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) return "cannot make and mount an ext2 image here (mkfs.ext2, loop devices)";
  // mounted_ is set only after the mount succeeded, so TearDown never unmounts a folder that was
  // never mounted.
  mounted_ = folder;
  tree = folder + "/tree";
  outside = folder + "/outside";
  if (mkdir(tree.c_str(), 0755) != 0 || mkdir(outside.c_str(), 0755) != 0) return std::strerror(errno);
  return "";
}

void WatchTest::Launch(std::vector<std::string> args, const Preload& preload) {
  args.insert(args.begin(), "--watch");
  const std::string out = base + "/watch.out";
  const std::string err = base + "/watch.err";
  // Emptied here, before the fork: what an earlier watcher said must not
  // be taken for this one's start.
  WriteWhole(out, "");
  WriteWhole(err, "");
  watcher = fork();
  if (watcher == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    // Groups and group id are dropped before the user id, because a process that has already given
    // up root can no longer change them; exit status 126 marks a failed drop.
    if (runAsUser != 0 && (setgroups(0, nullptr) != 0 || setgid(runAsUser) != 0 || setuid(runAsUser) != 0)) _exit(126);
    RunScanner(std::move(args), preload);
  }
}

bool WatchTest::Ended() {
  // WNOHANG makes this a poll: it returns the pid only once the child has ended, and its status is
  // kept for StopWatch and WaitEnd.
  if (waitpid(watcher, &status_, WNOHANG) != watcher) return false;
  watcher = -1;
  return true;
}

bool WatchTest::StartWatch(std::vector<std::string> args, const Preload& preload) {
  Launch(std::move(args), preload);
  // A child that ended is told apart from one that announced itself by watcher, which Ended has
  // set to -1.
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
  // On timeout the child is killed and -2 returned; the comma drops StopWatch's own result.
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

long WatchTest::ProcessorTicks() const {
  std::ifstream in("/proc/" + std::to_string(watcher) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < stat.size() && fields.size() < 13) {
    const size_t end = stat.find(' ', at);
    fields.push_back(stat.substr(at, end - at));
    at = end == std::string::npos ? stat.size() : end + 1;
  }
  // fields[0] is field 3, so utime (field 14) is fields[11] and stime (field 15) is fields[12]; a
  // vanished process leaves an empty file and -1.
  return fields.size() < 13 ? -1 : std::stol(fields[11]) + std::stol(fields[12]);
}

bool WatchTest::WaitIdle() {
  // Idle: neither its processor time nor its output moved for a second.
  long ticks = -2;
  size_t said = 0;
  auto still = std::chrono::steady_clock::now();
  const bool idle = WaitFor([&] {
    const long nowTicks = ProcessorTicks();
    const size_t nowSaid = Out().size() + Err().size() + ReadWhole(LogPath()).size();
    const auto now = std::chrono::steady_clock::now();
    if (nowTicks != ticks || nowSaid != said) {
      ticks = nowTicks;
      said = nowSaid;
      still = now;
    }
    return now - still >= std::chrono::seconds(1);
  });
  EXPECT_TRUE(idle) << "the watcher kept working\n" << Out() << Err();
  return idle;
}

bool WatchTest::WaitGone(const std::string& path) {
  const bool gone = WaitFor([&] { return !Exists(path); });
  EXPECT_TRUE(gone) << path << " is still there\n" << Err();
  return gone;
}

}  // namespace scanner
