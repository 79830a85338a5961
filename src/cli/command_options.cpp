// CLI11 reports --help, --version and usage errors by throwing, so this one
// file is built with exceptions and catches them all here.
#include "command_options.h"

#include <CLI/CLI.hpp>

// Builds the CLI11 parser over `options`; only a parse that throws nothing reaches kRunScan.
int ReadScanOptions(int argc, char** argv, ScanOptions* options) {
  CLI::App app(
      "Finds the files of the Tarvix worm (its program file and its mIRC script) by their exact signature and "
      "removes them. Exit status: 0 nothing found, 1 infected files found, 2 some error.",
      "tarvix-scan");
  // TARVIX_VERSION must expand to a string literal, since it is joined to the text at compile
  // time.
  app.set_version_flag("--version", "tarvix-scan " TARVIX_VERSION);
  app.add_option("PATH", options->Paths, "Folders (walked, symbolic links never followed) and files to scan")
      ->required();
  app.add_option("-l,--log", options->LogFile, "Write a log of the scan to FILE")->option_text("FILE");
  app.add_flag("-n,--dry-run", options->DryRun, "Report what would be removed, remove nothing");
  app.add_flag("-q,--quiet", options->Quiet, "No progress, no list of infected files, no summary: errors only");
  app.add_flag("-x,--one-file-system", options->OneFileSystem, "Do not enter other mounted file systems");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // app.exit prints the help, the version or the error; it returns 0 for help and version and
    // nonzero for a usage error, which becomes 2.
    return app.exit(error) == 0 ? 0 : 2;
  }
  return kRunScan;
}
