// The engine's file operations on POSIX, for the native scanner, which
// walks and deletes by descriptors of its own and hands the engine only
// files it has already opened.
#pragma once

#include "platform.h"

namespace platform {

// The engine's handle for a descriptor the caller opened and will close.
FileRef FileOfDescriptor(int fd);

}  // namespace platform
