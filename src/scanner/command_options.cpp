// CLI11 reports --help, --version and usage errors by throwing, so this one
// file is built with exceptions and catches them all here.
#include "command_options.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <map>

// Fills `options` from the command line. Gives kRunScan to go on, or an exit status: 0 after help
// or version, 2 for any usage error, once app.exit has printed its message.
int ReadScanOptions(int argc, char** argv, ScanOptions* options) {
  // These texts only feed --help; this function itself gives just 0, 2 or kRunScan.
  CLI::App app(
      "Finds the files of the Tarvix worm (its program file and its mIRC script) by their exact signature and "
      "removes them.\nExit status: 0 nothing found, 1 infected files found, 2 some error; "
      "129, 130, 143 stopped by SIGHUP, SIGINT, SIGTERM; 141 standard output closed.",
      "tarvix-scan");
  // TARVIX_VERSION has to be a string literal, since it is joined to the text by literal
  // concatenation.
  app.set_version_flag("--version", "tarvix-scan " TARVIX_VERSION);
  // Whether any PATH is required depends on --stdin and --milter, and is checked after parsing.
  app.add_option("PATH", options->Paths, "Folders (walked, symbolic links never followed) and files to scan");
  app.add_option("-l,--log", options->LogFile, "Write a log of the scan to FILE")->option_text("FILE");
  app.add_flag("-n,--dry-run", options->DryRun, "Report what would be removed, remove nothing");
  app.add_flag("-q,--quiet", options->Quiet, "No progress, no list of infected files, no summary: errors only");
  app.add_flag("-x,--one-file-system", options->OneFileSystem, "Do not enter other mounted file systems");
  // A value outside 1 to kMostJobs is a usage error. capture_default_str shows the value Jobs held
  // before parsing as the default in --help.
  app.add_option("-j,--jobs", options->Jobs, "Walk with N parallel workers; 1 walks depth first in listing order")
      ->option_text("N")
      ->check(CLI::Range(1, kMostJobs))
      ->capture_default_str();
  // With no extra arguments, each --exclude takes one value, so a word after it is read as a PATH.
  app.add_option("--exclude", options->Excluded,
                 "Do not enter the folder PATH (matched by device and inode, so any spelling of it); repeatable")
      ->option_text("PATH")
      ->allow_extra_args(false);
  app.add_flag("--json", options->Json,
               "Write JSON Lines to standard output: one object per infected file or failure, then a summary");
  CLI::Option* mail =
      app.add_flag("--mail", options->Mail,
                   "Look into Internet messages, mbox mailboxes and the messages in Postfix's and Exim's queues: every "
                   "attachment, decoded, nested messages too");
  app.add_flag("--archives", options->Archives,
               "Look into archives (zip, 7z, rar, cab, tar, cpio, ISO) and compressed files, also inside messages");
  CLI::Option* quarantine =
      app.add_option("--quarantine", options->QuarantineFolder,
                     "Move a file that holds the worm inside it (a message, an archive) into DIR; cut an mbox's "
                     "infected messages out into DIR, under the mail system's locks")
          ->option_text("DIR");
  // Sizes in bytes, or with K, M, G (or KiB, MiB, GiB), all powers of 1024.
  const CLI::Range kSize(int64_t{0}, std::numeric_limits<int64_t>::max());
  // AsSizeValue(false) turns "2M" into 2097152, and the range refuses a negative result. Giving
  // this without --quarantine is an error.
  app.add_option("--quarantine-limit", options->QuarantineBudget.MostHeld,
                 "Hold at most SIZE in the quarantine (its copies and their records, counted from the folder); a copy "
                 "past it is not made (default 1G)")
      ->option_text("SIZE")
      ->transform(CLI::AsSizeValue(false))
      ->check(kSize)
      ->needs(quarantine);
  // Parsed and bounded like --quarantine-limit.
  app.add_option("--quarantine-free", options->QuarantineBudget.LeastFree,
                 "Leave at least SIZE free on the quarantine's file system; a copy past it is not made (default 5% "
                 "of that file system)")
      ->option_text("SIZE")
      ->transform(CLI::AsSizeValue(false))
      ->check(kSize)
      ->needs(quarantine);
  // Giving this without --mail is an error.
  app.add_flag("--hold-queued", options->HoldQueued,
               "Hold a queued message that holds the worm in its mail system's queue (postsuper -h; exim -Mf) "
               "instead of taking it out")
      ->needs(mail);
  CLI::Option* watchFlag = app.add_flag(
      "--watch", options->Watch,
      "Stay and watch the folders: check each file as it is written or moved in, until SIGINT or SIGTERM (as root, "
      "with fanotify); SIGHUP opens the log again");
  CLI::Option* stdinFlag =
      app.add_flag("--stdin", options->Stdin,
                   "Scan one message or file from standard input, always looking into it as a message and an archive: "
                   "exit 1 when it holds the worm, 0 when not, 2 when it cannot tell (for mail filters); takes only "
                   "--json and --quiet");
  CLI::Option* milter =
      app.add_option(
             "--milter", options->Milter.Socket,
             "Serve as a mail filter (milter) for Postfix or Sendmail on SOCKET (unix:/PATH or inet:PORT@HOST), "
             "judging each message as --stdin does; takes only --log, --json, --quiet and the --milter- options")
          ->option_text("SOCKET");
  // The case-blind map accepts "REJECT" or "Hold" and refuses any other word. Allowed only with
  // --milter.
  app.add_option("--milter-action", options->Milter.OnWorm,
                 "What to do with a message that holds the worm: reject (550 5.7.1, the default), discard, or hold "
                 "(the mail server's hold queue)")
      ->option_text("ACTION")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, WormAction>{
              {"reject", WormAction::Reject}, {"discard", WormAction::Discard}, {"hold", WormAction::Hold}},
          CLI::ignore_case))
      ->needs(milter);
  // Same mapping rules as --milter-action, with two words.
  app.add_option("--milter-unsure", options->Milter.OnUnsure,
                 "What to do with a message that cannot be checked whole (an encrypted or broken archive, a bound "
                 "passed): deliver (with an X-Tarvix-Scan field saying why, the default) or defer (451 4.7.1)")
      ->option_text("ACTION")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, UnsureAction>{{"deliver", UnsureAction::Deliver}, {"defer", UnsureAction::Defer}},
          CLI::ignore_case))
      ->needs(milter);
  app.add_flag("--milter-header", options->Milter.CheckedHeader,
               "Add the field \"X-Tarvix-Scan: clean\" to clean mail too")
      ->needs(milter);
  // What a milter cannot honour is refused, never ignored.
  for (const char* name : {"--dry-run", "--one-file-system", "--jobs", "--exclude", "--mail", "--archives",
                           "--quarantine", "--quarantine-limit", "--quarantine-free", "--watch", "--stdin"}) {
    // get_option throws for a name it does not know, outside the try below, so every name must
    // match an option added above.
    milter->excludes(app.get_option(name));
  }
  // What reading standard input cannot honour is refused, never ignored.
  for (const char* name : {"--log", "--dry-run", "--one-file-system", "--jobs", "--exclude", "--mail", "--archives",
                           "--quarantine", "--quarantine-limit", "--quarantine-free", "--hold-queued"}) {
    // --json and --quiet are left out, the two that --stdin takes; --milter was refused in the
    // first loop.
    stdinFlag->excludes(app.get_option(name));
  }
  // --milter-* options need --milter, which is refused, so --json and --quiet remain the ones
  // --stdin accepts.
  stdinFlag->excludes(watchFlag);
  // The PATH checks are thrown as CLI11 errors, so they print and exit like parse errors.
  try {
    app.parse(argc, argv);
    if (options->Stdin && !options->Paths.empty()) throw CLI::ValidationError("PATH", "--stdin takes no PATH");
    // An empty socket means --milter was not given.
    const bool serving = !options->Milter.Socket.empty();
    if (serving && !options->Paths.empty()) throw CLI::ValidationError("PATH", "--milter takes no PATH");
    // With neither --stdin nor --milter, a command line of only --mail ends with 2.
    if (!options->Stdin && !serving && options->Paths.empty()) throw CLI::RequiredError("PATH");
  } catch (const CLI::ParseError& error) {
    // app.exit gives 0 for help and version; any other error becomes 2.
    return app.exit(error) == 0 ? 0 : 2;
  }
  // The milter settings get the shared --log, --json and --quiet values only after a successful
  // parse.
  options->Milter.LogFile = options->LogFile;
  options->Milter.Json = options->Json;
  options->Milter.Quiet = options->Quiet;
  // Tells the caller to go on with the run instead of exiting.
  return kRunScan;
}
