#include "chosen_folder.h"

#include "engine/ansi_text.h"
#include "ui/target_path.h"

namespace {

using WidePathCall = BOOL(WINAPI*)(LPCITEMIDLIST item, LPWSTR path);

// Looked up when needed: the shell of the 95/98/Me family may lack it, and
// its paths always fit the ANSI call.
WidePathCall WidePathOfItem() {
  HMODULE shell = GetModuleHandleA("shell32.dll");
  FARPROC call = shell != nullptr ? GetProcAddress(shell, "SHGetPathFromIDListW") : nullptr;
  return reinterpret_cast<WidePathCall>(reinterpret_cast<void (*)()>(call));
}

}  // namespace

std::string ChosenFolderPath(LPCITEMIDLIST item) {
  // One byte more than the call writes, so that a path it cuts off without
  // a NUL still ends inside the buffer.
  char path[MAX_PATH + 1] = "";
  const bool found = SHGetPathFromIDListA(item, path) != FALSE;
  if (found && !MayBeCutShort(path, MAX_PATH)) return path;
  // A path of fewer than MAX_PATH characters can need more bytes in UTF-8,
  // which the ANSI call cuts or refuses: read it in UTF-16 and convert it
  // whole. An item without a file-system path fails both ways.
  WCHAR wide[MAX_PATH];
  const WidePathCall widePath = WidePathOfItem();
  if (widePath != nullptr && widePath(item, wide)) return AnsiFromWide(wide);
  return found ? path : std::string();
}
