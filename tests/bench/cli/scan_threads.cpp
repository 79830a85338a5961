// tarvix-scan's run in a dry run over one tree, with the files scanned on
// the walking thread or by worker threads, for the one-or-two-workers
// question.
//   scan_threads ROOT WORKERS
#include <cstdio>
#include <cstdlib>

#include "scan_run.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ScanSettings settings;
  settings.DryRun = true;
  settings.ScanWorkers = std::atoi(argv[2]);
  const ScanTally tally = RunScan({ClassifyTarget(argv[1])}, settings);
  std::printf("%d files, %d infected\n", tally.FilesScanned, tally.InfectedFiles);
  return 0;
}
