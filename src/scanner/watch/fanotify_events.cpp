/*
 * Turns a buffer read from the fanotify queue into WatchEvents, checking each record's lengths
 * before trusting them. Events this process caused are dropped, kinds are chosen from the mask,
 * and only records naming a folder by handle plus an entry name are kept. A queue overflow passes
 * through as an event of its own.
 */
#include "watch/fanotify_events.h"

#include <fcntl.h>
#include <sys/fanotify.h>

#include <cstring>

// FAN_ONDIR makes folder creations and moves reported too; KindOf then sorts them out.
uint64_t WatchedEventMask() { return FAN_CREATE | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_MOVED_TO | FAN_ONDIR; }

namespace {

// The folder's handle and the entry's name from one info record, checked
// against the record's length; false when it is no such record.
bool ReadFolderAndName(const char* record, size_t length, WatchEvent* event) {
  fanotify_event_info_fid info;
  const size_t fixed = sizeof info;
  if (length < fixed) return false;
  std::memcpy(&info, record, fixed);
  if (info.hdr.info_type != FAN_EVENT_INFO_TYPE_DFID_NAME || info.hdr.len > length || info.hdr.len < fixed) {
    return false;
  }
  const size_t room = info.hdr.len - fixed;
  file_handle head;
  if (room < sizeof head) return false;
  std::memcpy(&head, record + fixed, sizeof head);
  // The handle's bytes must fit in the record after its header, or the name offset would run past
  // it.
  if (head.handle_bytes > room - sizeof head) return false;
  const size_t handleSize = sizeof head + head.handle_bytes;
  const char* name = record + fixed + handleSize;
  const size_t nameRoom = room - handleSize;
  const size_t nameLength = strnlen(name, nameRoom);
  // A name fills its room up to its terminating zero; "." names the folder itself.
  if (nameLength == nameRoom || nameLength == 0 || std::strcmp(name, ".") == 0) return false;
  std::memcpy(&event->FileSystem, &info.fsid, sizeof event->FileSystem);
  // Handle keeps the file_handle header with its bytes; both views point into the caller's buffer.
  event->Handle = std::string_view(record + fixed, handleSize);
  event->Name = std::string_view(name, nameLength);
  return true;
}

// When a mask holds several bits, the first match wins: FAN_CLOSE_WRITE|FAN_MODIFY gives Written.
bool KindOf(uint64_t mask, WatchEventKind* kind) {
  const bool folder = (mask & FAN_ONDIR) != 0;
  if ((mask & FAN_MOVED_TO) != 0) {
    *kind = folder ? WatchEventKind::FolderMovedIn : WatchEventKind::MovedIn;
  } else if (folder) {
    return false;  // a folder made is empty; what lands in it has events of its own
  } else if ((mask & FAN_CLOSE_WRITE) != 0) {
    *kind = WatchEventKind::Written;
  } else if ((mask & FAN_CREATE) != 0) {
    *kind = WatchEventKind::Created;
  } else if ((mask & FAN_MODIFY) != 0) {
    *kind = WatchEventKind::Modified;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ReadWatchEvents(const char* buffer, size_t length, int32_t self, std::vector<WatchEvent>* events) {
  events->clear();
  size_t at = 0;
  while (length - at >= sizeof(fanotify_event_metadata)) {
    fanotify_event_metadata meta;
    std::memcpy(&meta, buffer + at, sizeof meta);
    // A bad header makes every later offset untrustworthy, so the rest of the buffer is dropped.
    if (meta.vers != FANOTIFY_METADATA_VERSION || meta.metadata_len < sizeof meta ||
        meta.event_len < meta.metadata_len || meta.event_len > length - at) {
      return;
    }
    WatchEvent event;
    if ((meta.mask & FAN_Q_OVERFLOW) != 0) {
      // Overflow is kept whichever process it names, with its fields left as WatchEvent defaults
      // them.
      events->push_back(event);
    } else if (meta.pid != self && KindOf(meta.mask, &event.Kind) &&
               ReadFolderAndName(buffer + at + meta.metadata_len, meta.event_len - meta.metadata_len, &event)) {
      events->push_back(event);
    }
    // event_len is at least the header size here, so each pass moves forward.
    at += meta.event_len;
  }
}
