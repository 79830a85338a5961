// One candidate file, relative to the descriptor of its folder: the engine's
// signature rule on the opened file, and a deletion that happens only while
// the name still names the very file that was checked.
#pragma once

#include <sys/types.h>

struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
};

enum class CandidateVerdict {
  Clean,  // not the worm, or no regular file any more
  Infected,
  OpenFailed,  // could not be opened
  ReadFailed,  // opened, but a read failed before the verdict
};

struct CandidateCheck {
  CandidateVerdict Verdict = CandidateVerdict::Clean;
  const char* Detection = nullptr;  // for an infected file
  FileIdentity Identity;            // of the file that was read
  int Error = 0;                    // errno of a failure
};

// Opens `name` in `folder` without following a link, never blocking on what
// is not a regular file, and applies the signature rule.
CandidateCheck CheckCandidate(int folder, const char* name);

enum class RemoveResult {
  Deleted,
  Changed,  // the name no longer names the file that was checked: kept
  Failed,   // the deletion failed (see the error)
};

RemoveResult RemoveChecked(int folder, const char* name, const FileIdentity& checked, int* error);
