// Settings of the POSIX implementation of the platform operations, which the
// native scanner makes before it walks.
#pragma once

namespace platform {

// When on, a folder listing passes over folders of another file system
// than the folder listed, so that a walk stays on the file system it began on.
void KeepToOneFileSystem(bool on);

}  // namespace platform
