/*
 * Computes a link's new placement. The border is measured from the two rectangles, the window is
 * trimmed or grown to the text by the alignment bits, and the border is added back to the size.
 */
#include "link_fitting.h"

namespace {
// Bits of a static control's style.
constexpr uint32_t kCentre = 0x1;          // SS_CENTER
constexpr uint32_t kRight = 0x2;           // SS_RIGHT
constexpr uint32_t kCentreImage = 0x200;   // SS_CENTERIMAGE
}  // namespace

LinkPlacement FitWindowToText(LinkRect window, LinkRect client, int32_t textWidth, int32_t textHeight, uint32_t style) {
  const int32_t borderWidth = (window.Right - window.Left) - (client.Right - client.Left);
  const int32_t borderHeight = (window.Bottom - window.Top) - (client.Bottom - client.Top);

  if ((style & kCentreImage) != 0) {
    // Example: a window 31 high with a text 16 high gives a spare of 7, leaving 17, since the odd
    // row is not split.
    const int32_t spare = (window.Bottom - window.Top - textHeight) / 2;
    window.Top += spare;
    window.Bottom -= spare;
  } else {
    window.Bottom = window.Top + textHeight;
  }

  if ((style & kCentre) != 0) {
    const int32_t spare = (window.Right - window.Left - textWidth) / 2;
    window.Left += spare;
    window.Right -= spare;
  } else if ((style & kRight) != 0) {
    // Keeps the right edge, so the window grows or shrinks leftward.
    window.Left = window.Right - textWidth;
  } else {
    window.Right = window.Left + textWidth;
  }

  return LinkPlacement{window.Left, window.Top, window.Right - window.Left + borderWidth,
                       window.Bottom - window.Top + borderHeight};
}
