/*
 * Sets up and serves the milter. The socket spelling, the spool folder ($TMPDIR when set and
 * non-empty, else /tmp) and the log are each checked first, so a bad setting is reported on
 * standard error with status 2 before any mail arrives. The record and the filter live on this
 * function's stack for the whole of smfi_main, and the callbacks point at them. Message parsing is
 * started before serving and ended after, and the log is closed last. Status 0 needs both a clean
 * serve and a clean log close.
 */
#include "milter/milter_run.h"

#include <fcntl.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/message_scan.h"
#include "milter/message_spool.h"
#include "milter/milter_record.h"
#include "milter/milter_session.h"
#include "record/log_file.h"
#include "record/output_file.h"

namespace {

// libmilter's forms of a socket; anything else it would take for a path.
bool IsSocketSpec(const std::string& socket) {
  for (const char* kind : {"unix:/", "local:/", "inet:", "inet6:"}) {
    // rfind from position 0 can only match at the very start, so this is a prefix test.
    if (socket.rfind(kind, 0) == 0) return true;
  }
  return false;
}

int Refuse(const std::string& what) {
  std::fprintf(stderr, "tarvix-scan: %s\n", what.c_str());
  return 2;
}

}  // namespace

int RunMilter(const MilterSettings& settings) {
  if (!IsSocketSpec(settings.Socket)) {
    return Refuse("--milter " + settings.Socket + ": not a socket (unix:/PATH, inet:PORT@HOST or inet6:PORT@HOST)");
  }
  MilterFilter filter;
  filter.Settings = &settings;
  const char* temporary = std::getenv("TMPDIR");
  filter.SpoolFolder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  if (!CanSpoolIn(filter.SpoolFolder)) {
    return Refuse("cannot make temporary files in " + filter.SpoolFolder + ": " + std::strerror(errno));
  }
  std::unique_ptr<OutputFile> log;
  if (!settings.LogFile.empty()) {
    std::string problem;
    const int fd = OpenLogFile(settings.LogFile, &problem, true);
    if (fd < 0) return Refuse("cannot open the log " + settings.LogFile + ": " + problem);
    log = std::make_unique<OutputFile>(fd, settings.LogFile);
  }
  MilterRecord record(settings, log.get());
  filter.Record = &record;
  smfiDesc callbacks = MilterCallbacks(&filter);
  // Copied because smfi_setconn takes a non-const char*.
  std::string socket = settings.Socket;
  if (smfi_register(callbacks) != MI_SUCCESS || smfi_setconn(socket.data()) != MI_SUCCESS) {
    return Refuse("cannot set up the milter on " + socket);
  }
  // A stale unix socket of an earlier run is removed first.
  if (smfi_opensocket(true) != MI_SUCCESS) return Refuse("cannot listen on " + socket);
  StartMessageParsing();
  sd_notify(0, "READY=1");
  const int served = smfi_main();
  sd_notify(0, "STOPPING=1");
  EndMessageParsing();
  const bool logClosed = log == nullptr || log->Close();
  return served == MI_SUCCESS && logClosed ? 0 : 2;
}
