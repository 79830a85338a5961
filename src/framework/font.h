// A GDI font that this object owns and deletes.
#pragma once

#include <windows.h>

class CFont {
 public:
  CFont() = default;
  ~CFont() { DeleteObject(); }
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // Makes the font; false when GDI cannot, or when this object owns one already.
  bool CreateFontIndirect(const LOGFONTA& logFont);
  // Deletes the font, if there is one; the object is empty afterwards.
  void DeleteObject();
  HFONT GetSafeHandle() const { return Font; }

 private:
  HFONT Font = nullptr;
};
