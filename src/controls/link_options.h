// The option bits of a hyperlink control. No other bit has a meaning.
#pragma once

#include <cstdint>

constexpr uint32_t HLO_UNDERLINE = 0x01;      // the link font is underlined
constexpr uint32_t HLO_HOVERCOLOUR = 0x02;    // hovering draws the text in HoverColour
constexpr uint32_t HLO_FITTEXT = 0x04;        // subclassing fits the window to its text
constexpr uint32_t HLO_OPENONDOWN = 0x08;     // the link opens on button press, not release
constexpr uint32_t HLO_FOCUSONCLICK = 0x10;   // a button press takes the keyboard focus
constexpr uint32_t HLO_NOHANDCURSOR = 0x20;   // subclassing does not load the hand cursor
constexpr uint32_t HLO_NOFOCUSCOLOUR = 0x40;  // the focus does not select FocusColour

constexpr uint32_t HLO_DEFAULT = HLO_UNDERLINE | HLO_FITTEXT | HLO_FOCUSONCLICK;
