// Message maps: each window class lists the messages it handles in a table,
// searched in order; the first entry that matches handles the message, and a
// class's own entries come before those of its base.
#pragma once

#include <windows.h>

#include <cstddef>

class CWnd;

// Calls one handler of `target` and gives the message's result.
using MessageHandler = LRESULT (*)(CWnd& target, WPARAM wParam, LPARAM lParam);

struct MessageEntry {
  UINT Message;
  UINT Code;  // WM_COMMAND only: the notification code
  UINT Id;    // WM_COMMAND only: the control id
  MessageHandler Handler;
};

struct MessageMap {
  const MessageMap* Base;  // searched after this map; null for the last one
  const MessageEntry* Entries;
  size_t Count;
};

template <size_t N>
constexpr MessageMap MakeMessageMap(const MessageMap* base, const MessageEntry (&entries)[N]) {
  return MessageMap{base, entries, N};
}

// The entry for `message` in `map` or its bases, or null.
const MessageEntry* FindMessageEntry(const MessageMap* map, UINT message, WPARAM wParam);

// A message that the parent hands back to the control that sent it (such as
// WM_CTLCOLORSTATIC), as it appears in the control's own map. Never sent.
constexpr UINT ReflectedMessage(UINT message) { return 0xB000 + message; }

namespace message_map_detail {
template <typename Method>
struct ClassOf;
template <typename T, typename R, typename... Args>
struct ClassOf<R (T::*)(Args...)> {
  using Type = T;
};
}  // namespace message_map_detail

// An entry for `message` with a handler `LRESULT T::Method(WPARAM, LPARAM)`.
template <auto Method>
constexpr MessageEntry OnMessage(UINT message) {
  using T = typename message_map_detail::ClassOf<decltype(Method)>::Type;
  return MessageEntry{message, 0, 0, [](CWnd& target, WPARAM wParam, LPARAM lParam) -> LRESULT {
                        return (static_cast<T&>(target).*Method)(wParam, lParam);
                      }};
}

// An entry for the notification `code` of control `id` (WM_COMMAND) with a
// handler `void T::Method()`.
template <auto Method>
constexpr MessageEntry OnCommand(UINT code, UINT id) {
  using T = typename message_map_detail::ClassOf<decltype(Method)>::Type;
  return MessageEntry{WM_COMMAND, code, id, [](CWnd& target, WPARAM, LPARAM) -> LRESULT {
                        (static_cast<T&>(target).*Method)();
                        return 0;
                      }};
}
