// Carrying out an mbox cut from its journal (cut_journal.h), as the cut
// itself does and as a later run does when a crash cut one short. It runs
// with the mailbox open and under both its locks, and never writes over
// what the journal cannot explain.
//
// A committed journal knows the mailbox's bytes after the cut (in the
// journal) and before it (the kept bytes in the journal, the cut messages in
// their copies), so each byte from the first change to the old end is one of
// the two while the rewrite goes on, in whatever order the disk kept the
// writes. From what the mailbox holds it then:
//   - finishes the cut (its old size, each byte old or new; or shorter, down
//     to the new bytes all in place): the new bytes written, the mailbox cut
//     to its new size;
//   - undoes it (each byte old or new, and mail appended since, as when a
//     killed run's dotlock was broken as stale; or shorter than that, as a
//     program that takes no locks leaves it when it truncates the mailbox,
//     but not below the first change): the old bytes written back, the
//     copies taken out of the quarantine, the mail appended kept;
//   - only forgets the journal (the new bytes there, and at most mail
//     appended after them: the cut was finished);
//   - or, when the mailbox holds anything else (a mail program rewrote it
//     since, or it was cut short before the first change), leaves the
//     mailbox as it is and sets the journal aside in the quarantine, under a
//     name no run carries out, with the copies: every byte is kept, and no
//     later run is held up by it.
// The journal goes only once the mailbox is read back holding what was
// written (a program that takes no locks may change it meanwhile: then it is
// looked at again). A pending journal means the mailbox was never changed:
// the copies made for it (its copy names, made after the journal, a prefix
// of the message still in the mailbox) are taken out of the quarantine
// again.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "mailbox/cut_journal.h"
#include "walk/quarantine.h"

enum class Recovery {
  None,      // there was no journal (another run may have finished it meanwhile)
  Finished,  // the mailbox is as the cut made it
  Undone,    // the mailbox holds its messages again, the copies are gone
  SetAside,  // the mailbox left as it is, the journal set aside: see the reason
  Left,      // both left as they are: see the reason
};

// Carries out the journal `journal` (read from `journalFd`) on the mailbox
// `box`. In the cut's own run, `checked` is the mailbox as the cut found it:
// while it is still so, it need not be compared first. The journal is
// removed unless Left or SetAside.
Recovery CarryOutCut(Quarantine& quarantine, const CutJournal& journal, int journalFd, int box,
                     const CheckedFile* checked, std::string* why);

// The same for the journal of the open, locked mailbox `box`, if it has one.
Recovery RecoverCutOf(Quarantine& quarantine, int box, std::string* why);

// At the start of a run: each journal in the quarantine carried out on its
// mailbox, under the mailbox's locks. The mailbox's folder is found by its
// path without following a link, and nothing is made in it (not even a
// lock) unless it is the folder the journal names. `tell` hears of each
// (the mailbox's path, what was done, the reason).
void RecoverCutsCutShort(
    Quarantine& quarantine, const std::atomic<int>* stop,
    const std::function<void(const std::string& mailbox, Recovery done, const std::string& why)>& tell);
