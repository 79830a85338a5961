// Mail waiting in Postfix's and Exim's queues, known by its content and its
// place, and read as the message it holds.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "queues/queued_message.h"

enum class QueueFile {
  None,
  Postfix,     // a queue file
  EximHeader,  // an `ID-H`, read with its `ID-D`
  EximData,    // an `ID-D`, read with its `ID-H`
};

// What a file named `name` is by its first bytes, `head` (up to 4 KiB).
QueueFile QueueFileOf(std::string_view name, std::string_view head);

// Whether `path` lies where its mail system keeps such files: in one of
// Postfix's queues (maildrop, incoming, active, deferred, hold, corrupt) or
// in Exim's input/, directly or in the one-letter folders that spread a
// queue over many.
bool InItsQueue(QueueFile kind, std::string_view path);

// Whether a Postfix file in incoming/ or maildrop/, of mode `mode`, is still
// being written: Postfix sets its owner's execute bit once it is whole, and
// delivers nothing from it before.
bool StillBeingWritten(QueueFile kind, std::string_view path, mode_t mode);

// The most read of one queued message's files.
constexpr size_t kMostQueued = size_t{128} << 20;

// Reads queue file `name` of `folder` (at `path`), open as `fd`, whole (for
// Exim's header, its body file beside it too): its message, and in `id` the
// name its mail system knows it by. False, with the reason, when it cannot
// be read or is not what its mail system writes.
bool ReadQueuedMessage(int folder, const char* name, std::string_view path, int fd, QueueFile kind,
                       QueuedMessage* message, std::string* id, std::string* why);
