// The colour of a link's text, chosen from its state and options.
#pragma once

#include <cstdint>

// Shared by every link; Win32 colour values (0x00BBGGRR).
constexpr uint32_t LinkColour = 0xFF0000;     // blue: not opened yet
constexpr uint32_t FocusColour = 0x808000;    // teal: holds the focus
constexpr uint32_t VisitedColour = 0x800080;  // purple: opened
constexpr uint32_t HoverColour = 0x0000FF;    // red: under the pointer, with HLO_HOVERCOLOUR

struct LinkState {
  bool Hovering;
  bool Focused;
  bool Visited;
};

// The first that applies: hovering with HLO_HOVERCOLOUR, focused without
// HLO_NOFOCUSCOLOUR, visited, else LinkColour.
uint32_t LinkTextColour(LinkState state, uint32_t options);
