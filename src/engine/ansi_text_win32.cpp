/*
 * Converts between UTF-16 and the ANSI code page in two Win32 passes: first asking for the size,
 * then converting into a string of that size. A failed size query gives an empty string.
 */
#include <windows.h>

#include "ansi_text.h"

std::wstring WideFromAnsi(const char* text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], size);
  // The size counts the terminating NUL because the input length is -1; dropping it leaves just
  // the text.
  wide.resize(static_cast<size_t>(size) - 1);
  return wide;
}

std::string AnsiFromWide(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string ansi(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &ansi[0], size, nullptr, nullptr);
  ansi.resize(static_cast<size_t>(size) - 1);
  return ansi;
}
