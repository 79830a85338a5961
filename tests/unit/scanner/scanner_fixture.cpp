/*
 * Helpers that run the scanner binary in a child process on a throwaway tree and read back what it
 * wrote. SetUp makes a fresh folder under TMPDIR (or /tmp) holding a "tree" subfolder, which tests
 * fill through Folder and File, and TearDown removes the whole folder and fails the test if
 * anything is left. Scan and ScanInto fork the child and point its standard input at /dev/null,
 * its output at a file or a given descriptor and its errors at a file. They can also set
 * LD_PRELOAD variables that make a chosen call act differently, then collect the exit status,
 * signal, peak memory and error text. LogLinesInOrder checks the log's fixed header and closing
 * totals and returns the body lines between them.
 */
#include "scanner_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "infected_fixture.h"

namespace scanner {

namespace {

// The log's first line and the blank line after it, which LogLinesInOrder requires at the very
// start of every log.
const std::string kHeader = "Detection and Removal tool for Tarvix\n\n";

// Removes what `folder` holds but its subfolders; gives the name of one
// subfolder left, or "" when it is empty.
std::string RemoveAllButAFolder(int folder) {
  // The descriptor is duplicated because closedir closes the one it was given, and RemoveBelow
  // still needs `folder` for openat and closes it itself.
  DIR* listing = fdopendir(dup(folder));
  if (listing == nullptr) return "";
  std::string left;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    // unlinkat without flags removes files and links. Only when that fails is AT_REMOVEDIR tried,
    // which removes an empty subfolder. A subfolder that still fails keeps its name in `left`, and
    // with several such subfolders the last one read wins.
    if (name == "." || name == ".." || unlinkat(folder, name.c_str(), 0) == 0) continue;
    if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) left = name;
  }
  closedir(listing);
  return left;
}

// Empties a folder (a descriptor it closes) with one descriptor open
// whatever the depth: down into a subfolder, back up through "..".
void RemoveBelow(int folder) {
  // Names of the folders descended into, innermost last, so that on the way back up each emptied
  // folder can be removed from its parent.
  std::vector<std::string> down;
  while (folder >= 0) {
    const std::string sub = RemoveAllButAFolder(folder);
    int next = -1;
    if (!sub.empty()) {
      // O_NOFOLLOW means a link is never entered as a folder, so the descent stays inside the tree
      // being removed.
      next = openat(folder, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (next >= 0) down.push_back(sub);
    } else if (!down.empty()) {
      // An empty folder with nothing left in `down` is the starting folder: `next` stays -1 and
      // the loop ends, leaving that folder for the caller to rmdir.
      next = openat(folder, "..", O_RDONLY | O_DIRECTORY);
      // A folder that stays would be met again: the removal stops instead.
      if (next >= 0 && unlinkat(next, down.back().c_str(), AT_REMOVEDIR) != 0) {
        close(next);
        next = -1;
      }
      down.pop_back();
    }
    // Each descriptor is closed as soon as the walk moves on, so at most two are open at any
    // moment.
    close(folder);
    folder = next;
  }
}

void SetPreload(const Preload& preload) {
  // An empty call leaves the environment untouched, so the scanner runs without the preload
  // library.
  if (preload.call.empty()) return;
  setenv("LD_PRELOAD", TARVIX_PRELOAD, 1);
  setenv("TARVIX_PRELOAD_CALL", preload.call.c_str(), 1);
  setenv("TARVIX_PRELOAD_NAME", preload.name.c_str(), 1);
  setenv("TARVIX_PRELOAD_ACTION", preload.action.c_str(), 1);
  setenv("TARVIX_PRELOAD_NTH", std::to_string(preload.nth).c_str(), 1);
}

void Exec(std::vector<std::string> args) {
  // argv[0] is the binary's path. The args are taken by value, so &arg[0] points into strings that
  // live until execv.
  std::vector<char*> argv{const_cast<char*>(TARVIX_SCAN)};
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  execv(TARVIX_SCAN, argv.data());
  // Reached only if execv fails. 127 is the usual "cannot run" status, and _exit skips the forked
  // copy's atexit handlers and buffered output.
  _exit(127);
}

}  // namespace

void RunScanner(std::vector<std::string> args, const Preload& preload) {
  SetPreload(preload);
  Exec(std::move(args));
  _exit(127);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that does not open streams nothing, so a missing file reads as an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // An ASSERT in a void helper returns from this helper only; the calling test goes on.
  ASSERT_TRUE(out.good()) << path;
}

bool Exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling link still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

void RemoveTree(const std::string& path) {
  // Files and links go at once. Anything that is neither removable nor a folder opened without
  // following links is left alone.
  if (unlink(path.c_str()) == 0) return;
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (folder < 0) return;
  RemoveBelow(folder);
  rmdir(path.c_str());
}

void ScannerTest::SetUp() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tarvix-scan-test.XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so `pattern` then holds the folder it made.
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  base = pattern;
  tree = base + "/tree";
  ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
}

void ScannerTest::TearDown() {
  RemoveTree(base);
  EXPECT_FALSE(Exists(base)) << "left behind: " << base;
}

void ScannerTest::Folder(const std::string& relative) {
  ASSERT_EQ(mkdir((tree + "/" + relative).c_str(), 0755), 0) << relative;
}

void ScannerTest::File(const std::string& relative, const std::string& bytes) {
  WriteWhole(tree + "/" + relative, bytes);
}

Result ScannerTest::Scan(std::vector<std::string> args, const Preload& preload) {
  const std::string out = base + "/stdout";
  Result result = ScanInto(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), std::move(args), preload);
  result.out = ReadWhole(out);
  return result;
}

Result ScannerTest::ScanInto(int out, std::vector<std::string> args, const Preload& preload) {
  const std::string err = base + "/stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input is /dev/null so the scanner can never wait on the test's input.
    dup2(in, 0);
    dup2(out, 1);
    dup2(e, 2);
    SetPreload(preload);
    if (descriptorLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
      // If the limit cannot be set, the child exits with 127 instead of running without it.
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(127);
    }
    Exec(std::move(args));
  }
  // The parent drops its copy of `out`, so the child holds the only descriptor on it.
  close(out);
  int status = 0;
  rusage usage{};
  // Exactly one of status and signal is meaningful: status is -1 when the child was killed, and
  // signal is 0 when it exited. ru_maxrss is in kilobytes on Linux.
  wait4(child, &status, 0, &usage);
  Result result;
  result.peakKib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.err = ReadWhole(err);
  return result;
}

std::string ScannerTest::ScanOnTerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  const std::string terminal = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    // Only standard error is the terminal; input and output go to /dev/null, so `drawn` holds just
    // what the scanner writes to standard error.
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int in = open("/dev/null", O_RDWR);
    dup2(in, 0);
    dup2(in, 1);
    dup2(slave, 2);
    Exec(args);
  }
  // Read while it runs, so that a full terminal never stops it.
  std::string drawn;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has closed the terminal
    drawn.append(buffer, static_cast<size_t>(got));
  }
  waitpid(child, nullptr, 0);
  close(master);
  return drawn;
}

std::vector<std::string> ScannerTest::LogLinesInOrder(int infected, int openFailures, bool dryRun) {
  const std::string log = ReadWhole(LogPath());
  // With dryRun the header also carries the dry-run line. For infected 2 and openFailures 0, the
  // totals are "Infected files          2\nCouldn't open           0\n".
  const std::string head = kHeader + (dryRun ? "Dry run: nothing was removed\n\n" : "");
  const std::string totals = "Infected files          " + std::to_string(infected) + "\nCouldn't open           " +
                             std::to_string(openFailures) + "\n";
  EXPECT_EQ(log.compare(0, head.size(), head), 0) << log;
  EXPECT_GE(log.size(), head.size() + totals.size()) << log;
  // A log too short to hold both the header and the totals yields no lines, after the failed
  // expectations have been recorded.
  if (log.size() < head.size() + totals.size()) return {};
  EXPECT_EQ(log.substr(log.size() - totals.size()), totals) << log;
  // Names are escaped: every line of the body is one file.
  std::vector<std::string> lines;
  std::istringstream body(log.substr(head.size(), log.size() - head.size() - totals.size()));
  // getline drops each newline, so it is put back to match lines such as path + "    DELETED\n".
  for (std::string line; std::getline(body, line);) lines.push_back(line + "\n");
  return lines;
}

std::vector<std::string> ScannerTest::LogLines(int infected, int openFailures, bool dryRun) {
  return Sorted(LogLinesInOrder(infected, openFailures, dryRun));
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  // A folder that does not open gives an empty list; names come in readdir order, unsorted.
  while (const dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (listing != nullptr) closedir(listing);
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Resized(std::string bytes, size_t size) {
  // Longer strings are padded with 'x'; shorter ones are cut.
  bytes.resize(size, 'x');
  return bytes;
}

// Adds files to `folder` that each differ from an infected fixture in one way: cut or padded to a
// given size, one bit changed, the header's second byte replaced, or nearly empty.
void AddNearMisses(ScannerTest& test, const std::string& folder) {
  const std::string program = fixture::InfectedProgram();
  const std::string script = fixture::InfectedScript();
  std::string changed = program;
  // Flips the lowest bit of byte 1000, so the program fixture must be longer than 1000 bytes.
  changed[1000] ^= 1;
  std::string badHeader = script;
  badHeader[1] = 'T';
  const std::pair<const char*, std::string> files[] = {
      {"p-short", Resized(program, 38911)},
      {"p-long", Resized(program, 38913)},
      {"s-short", Resized(script, 5482)},
      {"s-long", Resized(script, 5484)},
      {"p-byte", changed},
      {"s-header", badHeader},
      {"empty", ""},
      {"one", "M"},
  };
  for (const auto& file : files) test.File(folder + "/" + file.first, file.second);
}

}  // namespace scanner
