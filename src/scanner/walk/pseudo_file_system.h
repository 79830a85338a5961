// Kernel pseudo file systems: they hold the kernel's state, never files from
// a disk, so a walk has nothing to find there and only noise to report.
#pragma once

#include <cstdint>

// Whether a file-system type, as fstatfs gives it in f_type, is one of them.
// devtmpfs reports tmpfs's type and cannot be told from it; it holds device
// nodes only, which the scanner never opens.
bool IsKernelPseudoFileSystem(uint64_t type);
