// Exim's spool: a queued message is two files in input/ (or a folder of
// input/ when the spool is split), both beginning with a line of their own
// name. `ID-H` holds the envelope (the user Exim ran as, the sender in
// angle brackets, the time, option lines beginning with '-' such as
// "-frozen TIME" for a message held, the tree of
// addresses not to deliver to, the count of recipients and the recipients,
// an empty line) and then the header, each field after its length in bytes
// and a flag ('*' for a field Exim took out); `ID-D` holds the body.
#pragma once

#include <string>
#include <string_view>

#include "queues/queued_message.h"

enum class EximSpoolFile { None, Header, Data };

// Which of the pair `name` is, when `head` (the file's first bytes) begins
// with a line of exactly that name.
EximSpoolFile EximSpoolFileOf(std::string_view name, std::string_view head);

// The message and envelope of the pair: `header`, the -H file's bytes, and
// `data`, the -D file's, both whole. False, with the reason, when either is
// not what Exim writes.
bool ReadEximSpool(std::string_view header, std::string_view data, QueuedMessage* message, std::string* why);
