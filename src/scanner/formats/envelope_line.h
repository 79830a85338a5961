// The "From " line that starts each message of an mbox, as the programs that
// deliver mail write it and the stricter programs that read it (mutt's
// check) take it: "From", the envelope sender (a word, "<>", MAILER-DAEMON,
// or a quoted local part that may hold spaces: "john doe"@example.org), then
// the date: "Www Mmm dd" with one or two spaces, the time "hh:mm" or
// "hh:mm:ss" and a four-digit year in either order, time zones between or
// after them, and anything after that ("remote from host"). Prose that
// begins "From the ...", a "From:" field and a quoted ">From " line are no
// such line.
#pragma once

#include <string_view>

// `line` is without its line end.
bool IsEnvelopeLine(std::string_view line);

// Whether a lax reader of mboxes (Python's mailbox, formail) takes `line` for
// the start of a message: any line that begins "From ".
bool MayStartMessage(std::string_view line);
