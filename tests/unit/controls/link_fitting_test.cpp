/*
 * Checks where FitWindowToText puts a link window for its text and style. The border, window size
 * minus client size, is added to the text size, and the alignment bits move the window within its
 * old rectangle.
 */
#include "controls/link_fitting.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

constexpr uint32_t kCentre = 0x1;
constexpr uint32_t kRight = 0x2;
constexpr uint32_t kCentreImage = 0x200;

struct FitCase {
  const char* name;
  LinkRect window;
  LinkRect client;
  int32_t textWidth, textHeight;
  uint32_t style;
  LinkPlacement expected;
};

// The window (10, 20, 210, 36) without a border, a text of 120 x 13.
const LinkRect kWindow = {10, 20, 210, 36};
// Rects read left, top, right, bottom; 200 by 16 matches the client, so there is no border.
const LinkRect kClient = {0, 0, 200, 16};

// Centring 120 in 200 gives left 10 + 40 = 50; right alignment gives 10 + 80 = 90. A centred side
// moves by the spare space halved toward zero and spans the client minus twice that. So 13 high
// gives +1 and 14, 21 high gives −2 and 20, and 151 wide in 100 gives −25 and 150.
const FitCase kFitCases[] = {
    {"left aligned", kWindow, kClient, 120, 13, 0, {10, 20, 120, 13}},
    {"centred", kWindow, kClient, 120, 13, kCentre, {50, 20, 120, 13}},
    {"right aligned", kWindow, kClient, 120, 13, kRight, {90, 20, 120, 13}},
    {"centred image keeps the odd pixel", kWindow, kClient, 120, 13, kCentreImage, {10, 21, 120, 14}},
    {"one-pixel border on every side", kWindow, {0, 0, 198, 14}, 120, 13, 0, {10, 20, 122, 15}},
    {"text wider than a centred window", {0, 0, 100, 16}, {0, 0, 100, 16}, 151, 13, kCentre, {-25, 0, 150, 13}},
    {"taller text with a centred image", kWindow, kClient, 120, 21, kCentreImage, {10, 18, 120, 20}},
    {"type 3 counts as centred", kWindow, kClient, 120, 13, kCentre | kRight, {50, 20, 120, 13}},
    {"other style bits change nothing", kWindow, kClient, 120, 13, 0x50000100, {10, 20, 120, 13}},
    {"centred both ways", kWindow, kClient, 121, 13, kCentre | kCentreImage, {49, 21, 122, 14}},
    {"right aligned with a border", {10, 20, 212, 38}, {0, 0, 200, 16}, 120, 13, kRight, {92, 20, 122, 15}},
};

class LinkFitTable : public testing::TestWithParam<FitCase> {};

TEST_P(LinkFitTable, PlacesTheWindow) {
  const FitCase& c = GetParam();
  const LinkPlacement p = FitWindowToText(c.window, c.client, c.textWidth, c.textHeight, c.style);
  EXPECT_EQ(p.Left, c.expected.Left);
  EXPECT_EQ(p.Top, c.expected.Top);
  EXPECT_EQ(p.Width, c.expected.Width);
  EXPECT_EQ(p.Height, c.expected.Height);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkFitTable, testing::ValuesIn(kFitCases), CaseName<FitCase>);

}  // namespace
