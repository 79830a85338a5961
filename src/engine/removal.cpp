/*
 * Clears the attributes that block deletion and deletes at once. On failure it asks for deletion
 * at restart, through wininit.ini on 95/98/Me.
 */
#include "removal.h"

#include "platform.h"
#include "wininit.h"

ScanOutcome RemoveInfectedFile(const char* path) {
  platform::MakeDeletable(path);
  if (platform::DeleteNow(path)) return ScanOutcome::Deleted;
  const bool requested = platform::IsWin9xFamily() ? AddWininitDeletion(path) : platform::DeleteAtRestart(path);
  return requested ? ScanOutcome::DeletePending : ScanOutcome::RemoveFailed;
}
