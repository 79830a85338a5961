/*
 * Walks from a class's map to its bases, so the first match wins. WM_COMMAND entries must also
 * match the notification code and the control id.
 */
#include "message_map.h"

const MessageEntry* FindMessageEntry(const MessageMap* map, UINT message, WPARAM wParam) {
  for (; map != nullptr; map = map->Base) {
    for (size_t i = 0; i < map->Count; ++i) {
      const MessageEntry& entry = map->Entries[i];
      if (entry.Message != message) continue;
      if (message == WM_COMMAND && (entry.Code != HIWORD(wParam) || entry.Id != LOWORD(wParam))) continue;
      return &entry;
    }
  }
  return nullptr;
}
