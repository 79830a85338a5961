// The journal of one mbox cut: what a later run needs to finish or undo a
// rewrite of the mailbox that a crash cut short.
//
// It is kept in the quarantine folder, which only root can write (the
// quarantine refuses a folder anyone else could write), never beside the
// mailbox, where its owner could forge, swap or replay one. It names the
// mailbox by device, inode and owner (checked before anything is done) and
// its folder by path (to find it again, never through a link) and by device
// and inode (checked before anything is made there), and is named after the
// mailbox's device and inode, so a mailbox has at most one. A header checksum tells a whole
// journal from a torn one. Each version is written under a name of its own,
// synced, and renamed into place, so the journal in force is always whole.
//   pending:   the messages about to be copied into the quarantine, before
//              the first copy; the mailbox is not changed in this state.
//   committed: the copies made (by name), and the mailbox's bytes as they
//              are to be after the cut, from the first cut message to the
//              end; synced before the first byte of the mailbox changes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "walk/quarantine.h"

struct CutPart {
  off_t Begin = 0;  // the message's bytes in the mailbox
  off_t End = 0;
  // Pending: the name its copy is made under, after the quarantine's serial
  // number. Committed: the copy's whole name in the quarantine.
  std::string Copy;
};

struct CutJournal {
  bool Committed = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  uid_t Owner = 0;
  std::string Folder;      // the mailbox's folder, an absolute path
  dev_t FolderDevice = 0;  // and its identity
  ino_t FolderInode = 0;
  std::string Name;             // the mailbox's name in it
  off_t Size = 0;               // the mailbox's size when the cut began
  struct timespec Accessed {};  // and its times, given back after the rewrite
  struct timespec Modified {};
  std::vector<CutPart> Parts;  // in the order of the mailbox
  off_t DataAt = 0;            // read: where the bytes after the cut begin in the journal

  // The mailbox's size after the cut, and where its first change is.
  off_t CutSize() const;
  off_t FirstChange() const { return Parts.empty() ? Size : Parts.front().Begin; }
};

// The journal's name in the quarantine for the mailbox with this identity.
std::string JournalName(dev_t device, ino_t inode);
// Whether `name` in the quarantine is a journal in force.
bool IsJournalName(const std::string& name);

// Puts `journal` in force in `quarantine` (replacing the one there), with,
// when committed, the bytes `writeData` appends to the open journal. False,
// with the reason, when it could not be written and synced; the journal in
// force is then the one before.
bool WriteJournal(int quarantine, const CutJournal& journal, const std::function<bool(int out)>& writeData,
                  std::string* why);

// Room in the quarantine's budget for the journals of a cut of the messages
// `pending` names: the pending journal and the committed one (both there
// while one replaces the other), which holds the mailbox's bytes from its
// first cut message on. Taken before the first is written, and held while
// this lives; then what is left of them is counted from the folder.
class JournalRoom {
 public:
  JournalRoom(Quarantine& quarantine, const CutJournal& pending);
  JournalRoom(const JournalRoom&) = delete;
  JournalRoom& operator=(const JournalRoom&) = delete;
  ~JournalRoom();
  // False, with the reason, when there was no room: nothing may be written.
  bool Taken(std::string* why) const;

 private:
  Quarantine& quarantine_;
  std::string name_;
  bool taken_;
  std::string why_;
};

// Reads the journal `name` of `quarantine`, opened as `*fd` (the caller's to
// close). False, with the reason, when it is not a whole journal of this
// form.
bool ReadJournal(int quarantine, const std::string& name, CutJournal* journal, int* fd, std::string* why);

// Takes the journal of this identity out of force.
void RemoveJournal(int quarantine, dev_t device, ino_t inode);

// Takes the journal of this identity out of force but keeps its bytes in
// the quarantine, renamed to a name of its own (given in `kept`) that no
// run carries out. False, with the reason, when it could not be renamed.
bool SetJournalAside(int quarantine, dev_t device, ino_t inode, std::string* kept, std::string* why);
