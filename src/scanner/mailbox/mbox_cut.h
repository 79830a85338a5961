// Cutting the worm's messages out of an mbox with --quarantine: each one
// moved into the quarantine as a file of its own (its bytes exactly as they
// stood in the mailbox, "From " line included, so it can be appended back),
// and the mailbox rewritten in place without it, every other byte as it was.
//
// Under the mail system's locks (mail_locks.h) for the whole change, a cut
// of this mailbox that a crash cut short is carried out first
// (cut_recovery.h); then the mailbox is read and judged again, so mail
// delivered since the scan is kept and only what is infected now is cut. A
// message whose end mail programs would read differently is not cut. Then,
// in this order (cut_journal.h):
//   1. a pending journal names the messages to be copied;
//   2. each is copied into the quarantine, checked, its record written
//      beside it, and both and the quarantine folder synced;
//   3. the journal is committed with the mailbox's bytes as they are to be
//      after the cut, from the first cut message on, and synced;
//   4. those bytes are written over the mailbox from that message on, the
//      mailbox cut to its new size, its times given back, and synced;
//   5. the journal is removed; then the locks are let go.
// The mailbox stays the same file (owner, mode, access lists, hard links):
// a writer waiting for either lock, in either order, writes to the mailbox
// the cut left, never to an old one. Before 3 the mailbox is as it was; a
// later run takes the copies out again. After 3 the journal finishes or
// undoes the rewrite, whatever the mailbox holds of it. A mailbox that
// changed while we held the locks (a program that ignores them) is left as
// it was before 3; after, the cut is undone (its old bytes written back,
// down to the first cut message), or, when it holds what the journal cannot
// explain, left as it is with the journal set aside (cut_recovery.h). When a
// step fails before the rewrite, the copies are taken out of the quarantine
// again.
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
