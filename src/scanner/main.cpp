// tarvix-scan: the native Linux front end on the scan engine.
#include "command_options.h"
#include "milter/milter_run.h"
#include "scan_session.h"
#include "stdin_scan.h"

int main(int argc, char** argv) {
  ScanOptions options;
  const int parsed = ReadScanOptions(argc, argv, &options);
  // Any value other than kRunScan ends the program with that value as its exit status.
  if (parsed != kRunScan) return parsed;
  if (options.Stdin) return ScanStandardInput(options.Json, options.Quiet);
  // --stdin is checked before --milter, and either one skips the scan session entirely.
  if (!options.Milter.Socket.empty()) return RunMilter(options.Milter);
  ScanSession session(options);
  if (!session.Open()) return 2;
  if (options.Watch) {
    session.WatchPaths();
  } else {
    session.ScanPaths();
  }
  // The session's Close gives the exit status.
  return session.Close();
}
