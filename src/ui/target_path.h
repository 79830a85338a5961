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
