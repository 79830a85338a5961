// The kernel's fanotify events as the watcher reads them: a whole file
// system marked, each event naming its folder by handle and its file by
// name (FAN_REPORT_DFID_NAME), never by a path string or an open file.
// Events the watcher's own process caused are never acted on: what it
// opens, copies, cuts or fails to change must not come back as work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class WatchEventKind {
  Written,        // a file closed after being written
  MovedIn,        // a file moved or renamed to this name
  FolderMovedIn,  // a folder moved or renamed to this name
  Overflow,       // the queue overflowed: events were lost
  Created,        // a new name: a file made, or a hard link (link, linkat) to one
  Modified,       // a file written to or truncated, and not closed yet
};

struct WatchEvent {
  WatchEventKind Kind = WatchEventKind::Overflow;
  uint64_t FileSystem = 0;  // the file system's id (statfs's f_fsid)
  std::string_view Handle;  // the folder's struct file_handle, whole
  std::string_view Name;    // the entry's name in that folder
};

// What the watcher asks to hear of: new names, writes (each one, and the
// close after them), entries moved in, for folders too.
uint64_t WatchedEventMask();

// The events in `buffer` (what one read of the fanotify descriptor gave)
// that the watcher acts on, in order, in place of what `events` held. Events
// it never asked for, those of the process `self`, and records that are cut
// short or malformed, are passed over. The kernel merges events on one name
// that wait unread: a merged event is the strongest of its kinds (a move
// over a close over a new name over a write). The views point into `buffer`.
void ReadWatchEvents(const char* buffer, size_t length, int32_t self, std::vector<WatchEvent>* events);
