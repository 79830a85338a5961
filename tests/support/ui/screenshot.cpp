#include "screenshot.h"

#include <vector>

#include "ui_driver.h"
#include "wprocess.h"

namespace wui {
namespace {

// Whether the client area of `window` shows any text yet: a dark pixel.
bool ClientHasInk(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  bool ink = false;
  for (int y = 0; y < client.bottom && !ink; y += 2) {
    for (int x = 0; x < client.right && !ink; x += 2) {
      const COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
      ink = c != CLR_INVALID && GetRValue(c) < 0x40 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40;
    }
  }
  ReleaseDC(nullptr, screen);
  return ink;
}

}  // namespace

bool SaveWindowPicture(HWND window, const std::string& path) {
  // The window paints itself after it shows; give it a moment to do so.
  wtest::WaitUntil([window] { return ClientHasInk(window); }, 5000);
  const RECT rect = WindowRect(window);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);

  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * height);
  const int lines = GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                              DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (lines != height) return false;

  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes.append(pixels.data(), pixels.size());
  return wtest::WriteBytes(path, bytes);
}

}  // namespace wui
