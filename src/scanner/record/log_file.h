// Opening the log that --log names. The scanner runs as root, often in
// folders that other users write in, so the path is followed one part at a
// time and a symbolic link is followed only when it belongs to the user the
// scanner runs as (the kernel's protected_symlinks rule, applied everywhere):
// nobody else can point root's log at a file of their choosing.
#pragma once

#include <string>

// Opens (creating it when missing) the file at `path` for writing and
// empties it, or returns -1 with `*problem` saying why for the user: a link
// on the way that another user owns, anything but a regular file (a FIFO, a
// socket, a device: refused without waiting on it), a file with other hard
// links (emptying it would empty them too), or the system's reason.
// With `append`, an existing log is kept and written after its end (a
// watch's log opened again after logrotate, which may not have moved it).
int OpenLogFile(const std::string& path, std::string* problem, bool append = false);
