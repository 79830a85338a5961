/*
 * Works out which standard message box icon a window shows by comparing pixels. ShownIcon copies
 * the window's screen area into a 32-bit bitmap and takes its top-left pixel as the background
 * colour. It then draws each of the four icons over that colour at the same size and scores each
 * drawing by its summed channel differences from the copy. The lowest score wins only if it beats
 * a plain fill of the background.
 */
#include "shown_icon.h"

#include <cstdlib>
#include <vector>

namespace {

// Kept in the same order as the BoxIcon values, since ShownIcon casts the index of the winning
// icon to BoxIcon.
const LPCSTR kIconIds[] = {IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK};

// The pixels of a 32-bit top-down bitmap of the given size, made by `draw`.
template <typename Draw>
std::vector<DWORD> Pixels(int width, int height, Draw draw) {
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so pixel 0 is the top-left corner that ShownIcon
  // reads as background.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw(memory, screen);
    // Drawing may be batched, so it is flushed before the bits are read; the top byte is masked
    // off so only colour is compared.
    GdiFlush();
    const DWORD* source = static_cast<const DWORD*>(bits);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = source[i] & 0xFFFFFF;
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Sums the absolute differences of the blue, green and red bytes; 0x102030 against 0x112233 gives
// 1 + 2 + 3 = 6. Both vectors must have the same length.
long Distance(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
  long sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      sum += std::labs(static_cast<long>((a[i] >> shift) & 0xFF) - static_cast<long>((b[i] >> shift) & 0xFF));
    }
  }
  return sum;
}

}  // namespace

const char* BoxIconName(BoxIcon icon) {
  static const char* const kNames[] = {"hand", "question", "exclamation", "asterisk", "unknown"};
  return kNames[static_cast<int>(icon)];
}

BoxIcon ShownIcon(HWND control) {
  RECT rect;
  if (!GetWindowRect(control, &rect)) return BoxIcon::Unknown;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return BoxIcon::Unknown;
  const std::vector<DWORD> shown = Pixels(width, height, [&](HDC memory, HDC screen) {
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  });
  // The icons' corners are transparent, so the corner pixel is background.
  const COLORREF background = RGB(GetBValue(shown[0]), GetGValue(shown[0]), GetRValue(shown[0]));
  // The baseline is the score of a flat background image, so a window showing only background
  // keeps Unknown, and a tie keeps the earlier answer.
  long nearest = Distance(shown, std::vector<DWORD>(shown.size(), shown[0]));
  BoxIcon result = BoxIcon::Unknown;
  for (int i = 0; i < 4; ++i) {
    const std::vector<DWORD> drawn = Pixels(width, height, [&](HDC memory, HDC) {
      HBRUSH brush = CreateSolidBrush(background);
      RECT all = {0, 0, width, height};
      FillRect(memory, &all, brush);
      DeleteObject(brush);
      DrawIconEx(memory, 0, 0, LoadIconA(nullptr, kIconIds[i]), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    });
    const long distance = Distance(shown, drawn);
    if (distance < nearest) {
      nearest = distance;
      result = static_cast<BoxIcon>(i);
    }
  }
  return result;
}
