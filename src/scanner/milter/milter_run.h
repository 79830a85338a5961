// tarvix-scan --milter: the filter served on a socket until SIGTERM, SIGINT
// or SIGHUP (libmilter's own signal handling).
#pragma once

#include "milter/milter_settings.h"

// Checks every setting before serving: the socket (made and listened on),
// the log, a private temporary file in $TMPDIR (else /tmp); says what is
// wrong and returns 2 on any, before the mail server could hand a message
// over. Tells systemd once it listens. 0 after a clean stop.
int RunMilter(const MilterSettings& settings);
