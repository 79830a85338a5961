// The filter's callbacks for libmilter: each SMTP session (a thread of
// libmilter's own) keeps its message in a spool of its own, and at the end
// of the message the worm is looked for as --stdin looks for it.
#pragma once

#include <libmilter/mfapi.h>

#include <string>

#include "milter/milter_record.h"
#include "milter/milter_settings.h"

// Who the callbacks answer to; set once before libmilter runs them.
struct MilterFilter {
  const MilterSettings* Settings = nullptr;
  MilterRecord* Record = nullptr;
  std::string SpoolFolder;  // where a large message's private file is made
};

// The callbacks, for smfi_register, answering to `filter` (which must
// outlive libmilter's run).
smfiDesc MilterCallbacks(const MilterFilter* filter);
