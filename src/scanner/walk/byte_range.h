// Reading, writing and moving byte ranges of open files by position, whole:
// short reads and writes, and interruptions, are carried on.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Reads up to `size` bytes at `at`; fewer only at the end of the file. -1
// with errno on failure.
ssize_t ReadUpTo(int fd, char* bytes, size_t size, off_t at);

// Writes all `size` bytes at `at`. False, with errno, when a write failed.
bool WriteAllAt(int fd, const char* bytes, size_t size, off_t at);

// Copies `length` bytes of `in` from `from` to `out` at `to`, front to back
// (so a range may be moved down over itself). False, with errno, when a read
// or write failed or `in` ended first (EIO).
bool CopyByteRange(int in, off_t from, off_t length, int out, off_t to);
