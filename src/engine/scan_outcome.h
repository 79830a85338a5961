// What scanning one file came to.
#pragma once

enum class ScanOutcome {
  Clean,          // none of the worm's files, or opened but unreadable
  Deleted,        // infected and deleted at once
  DeletePending,  // infected; deletion at the next restart has been requested
  OpenFailed,     // cannot be opened for reading
  RemoveFailed,   // infected; neither deletion nor the restart request worked
};
