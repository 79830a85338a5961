/*
 * Creates at most one font per object and clears the handle once it is deleted.
 */
#include "font.h"

bool CFont::CreateFontIndirect(const LOGFONTA& logFont) {
  if (Font != nullptr) return false;
  Font = ::CreateFontIndirectA(&logFont);
  return Font != nullptr;
}

void CFont::DeleteObject() {
  if (Font == nullptr) return;
  ::DeleteObject(Font);
  Font = nullptr;
}
