// Cutting the worm's messages out of an mbox with --quarantine: each one
// moved into the quarantine as a file of its own (its bytes exactly as they
// stood in the mailbox, "From " line included, so it can be appended back),
// and the mailbox written again without it, every other byte as it was.
//
// Under the mail system's locks (mail_locks.h) for the whole change, the
// mailbox is read and judged again, so mail delivered since the scan is
// kept and only what is infected now is cut. Then, in this order:
//   1. each infected message is copied into the quarantine, checked, its
//      record written beside it, and both and the quarantine folder synced;
//   2. the mailbox without them is written to ".NAME.tarvix-new" beside it,
//      with the old one's owner, group, mode, times and extended attributes
//      (access control lists among them), and synced;
//   3. that file is renamed over the mailbox (one atomic step) and the
//      folder synced; then the locks are let go.
// A crash or a kill before 3 leaves the mailbox as it was (a message copied
// already is then in both places, and the next run, under the locks, removes
// the half-written new file); after 3, the new mailbox is whole. At every
// moment each message is in the mailbox or in the quarantine, and the
// mailbox is one a mail program reads. Programs that deliver take the
// dotlock before they open the mailbox, so none writes to the old file
// after the rename; a mailbox that changed while we held the locks (a
// program that ignores them) is left as it is. When a step fails before the
// rename, the copies are taken out of the quarantine again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/container.h"
#include "mailbox/mail_locks.h"
#include "walk/quarantine.h"

// A find whose message was left in the mailbox, and why.
struct LeftFind {
  InnerFind Find;
  std::string Why;
};

struct MboxCut {
  std::vector<InnerFind> Cut;  // moved into the quarantine
  std::vector<LeftFind> Left;
  // Why the mailbox was left as it was; empty when it was rewritten, or
  // when nothing in it is infected any more.
  std::string Why;
};

// The record written beside a message's copy, from what it holds.
using MessageRecord = std::function<std::string(const std::vector<InnerFind>& finds)>;

// Cuts the infected messages out of the mbox `name` in the open folder
// `folder`, looking into messages as `settings` says, the locks waited for
// as `wait` says.
MboxCut CutInfectedMessages(int folder, const std::string& name, Quarantine& quarantine,
                            const ContainerSettings& settings, const MessageRecord& record, const LockWait& wait);
