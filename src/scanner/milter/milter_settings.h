// What the milter does, as the command line sets it.
#pragma once

#include <string>

// What becomes of a message that holds the worm.
enum class WormAction { Reject, Discard, Hold };
// What becomes of a message that could not be checked whole.
enum class UnsureAction { Deliver, Defer };

struct MilterSettings {
  std::string Socket;  // libmilter's form: unix:/path or inet:PORT@HOST
  WormAction OnWorm = WormAction::Reject;
  UnsureAction OnUnsure = UnsureAction::Deliver;
  bool CheckedHeader = false;  // a header field on clean mail too
  std::string LogFile;         // empty: no log
  bool Json = false;
  bool Quiet = false;
};
