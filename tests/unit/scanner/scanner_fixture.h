// tarvix-scan run as a program on real temporary trees: the fixture that
// makes a tree, runs the scanner (optionally with the preloaded library that
// changes the tree or fails a call at a chosen moment) and reads back its log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace scanner {

std::string ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Removes a tree of any depth, through descriptors.
void RemoveTree(const std::string& path);

struct Result {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string err;
  long peakKib = 0;  // the scanner's peak resident memory
};

// What to preload: TARVIX_PRELOAD_CALL, _NAME, _NTH and _ACTION (see
// tests/support/scanner/scan_preload.c).
struct Preload {
  std::string call;
  std::string name;
  std::string action;
  int nth = 1;
};

// A fresh folder with the tree under "tree" and the scanner's output beside.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  void Folder(const std::string& relative);
  void File(const std::string& relative, const std::string& bytes);

  // Runs the scanner with stdout and stderr in files, no terminal, and the
  // preloaded library when `preload.call` is set.
  Result Scan(std::vector<std::string> args, const Preload& preload = {});
  // The same with standard output into `out`, a descriptor it closes; the
  // result has no `out`.
  Result ScanInto(int out, std::vector<std::string> args, const Preload& preload = {});
  // Runs the scanner with standard error on a terminal; gives what it drew.
  std::string ScanOnTerminal(const std::vector<std::string>& args);

  std::string LogPath() const { return base + "/scan.log"; }

  // The log's file lines in their order, after checking the header (with the
  // dry-run note) and the totals.
  std::vector<std::string> LogLinesInOrder(int infected, int openFailures, bool dryRun = false);
  // The same, sorted (the order is the file system's).
  std::vector<std::string> LogLines(int infected, int openFailures, bool dryRun = false);

  std::string base;
  std::string tree;
  // When set, the scanner runs with this many descriptors at most.
  int descriptorLimit = 0;
};

// In a child process: sets up the preload when `preload.call` is set and
// becomes the scanner with `args`.
[[noreturn]] void RunScanner(std::vector<std::string> args, const Preload& preload);

// The entries of a folder in listing order, as readdir gives them.
std::vector<std::string> Listing(const std::string& folder);
std::vector<std::string> Sorted(std::vector<std::string> lines);
std::string Resized(std::string bytes, size_t size);
// Files one step away from an infected one: size, header, a byte.
void AddNearMisses(ScannerTest& test, const std::string& folder);

}  // namespace scanner
