// The rule for taking a folder chosen in the folder browser as the scan
// target.
#pragma once

#include <cstddef>

constexpr size_t kTargetPathSize = 1040;

// A path of 2 characters or fewer (empty, or a drive such as "C:") is refused
// and `target` keeps what it held; a drive root such as "C:\" is taken. A
// taken path is copied with the rest of `target` filled with NULs, cut to
// the buffer's size. Gives whether the path was taken.
bool TakeTargetPath(const char* chosen, char (&target)[kTargetPathSize]);

// The shell's ANSI call writes at most `limit` bytes (MAX_PATH). It cuts a
// path that needs more: short of the character that did not fit (up to 4
// bytes in UTF-8), or, under Wine, through all `limit` bytes with no NUL. So
// a result that comes within 4 bytes of the limit may have been cut.
bool MayBeCutShort(const char* path, size_t limit);
