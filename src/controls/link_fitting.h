// Fitting a link's window to its text: where the window goes and how big it
// becomes, from its rectangles, its text's extent and its static style.
#pragma once

#include <cstdint>

struct LinkRect {
  int32_t Left, Top, Right, Bottom;
};

struct LinkPlacement {
  int32_t Left, Top, Width, Height;
};

// `window` is the window rectangle in its parent's client coordinates,
// `client` the client rectangle; their difference is the border, which the
// new size keeps. The text sits at the top, or is centred vertically with
// SS_CENTERIMAGE; it is left-aligned, or centred with style bit 0x1, or
// right-aligned with bit 0x2 (and 0x1 clear). Centring halves the spare room
// truncated toward zero on both sides, so a text wider than the window widens
// it on both sides instead.
LinkPlacement FitWindowToText(LinkRect window, LinkRect client, int32_t textWidth, int32_t textHeight, uint32_t style);
