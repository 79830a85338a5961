// A mail system owns its queue: a queued message is taken out of it or held
// only through the mail system's own command (postsuper for Postfix, exim
// for Exim), never by touching its files, which its queue manager may be
// moving at that moment. The command is run with a fixed list of arguments,
// found on PATH where the system installs it, never through a shell.
#pragma once

#include <string>

enum class MailSystem { Postfix, Exim };

enum class QueueAction {
  Remove,  // postsuper -d ID; exim -Mrm ID
  Hold,    // postsuper -h ID; exim -Mf ID (frozen)
};

// Runs the command for `action` on message `id`. False when it did not do
// it; `words` gets what the command said (or why it could not be run), on
// one line.
bool ActOnQueuedMessage(MailSystem system, QueueAction action, const std::string& id, std::string* words);
