/*
 * Checks that LinkTextColour picks a link's text colour from its state and an option mask, with
 * one row per rule and per way one rule overrides another, and that the four colours and
 * HLO_DEFAULT keep fixed values. The rows read a LinkState as hovering, focused, visited, as their
 * names show.
 */
#include "controls/link_colour.h"

#include <gtest/gtest.h>

#include "case_name.h"
#include "controls/link_options.h"

namespace {

struct ColourCase {
  const char* name;
  LinkState state;
  uint32_t options;
  uint32_t expected;
};

// Every flag set, so a row using it shows which rule wins when all of them could apply.
const LinkState kAll = {true, true, true};

// The order the rows bear out: the hover colour, only with HLO_HOVERCOLOUR; then focus, unless
// HLO_NOFOCUSCOLOUR is set; then visited; else the plain link colour.
const ColourCase kColourCases[] = {
    {"fresh link", {false, false, false}, HLO_DEFAULT, LinkColour},
    {"hovering without the hover option", {true, false, false}, HLO_DEFAULT, LinkColour},
    {"hovering with the hover option", {true, false, false}, HLO_DEFAULT | HLO_HOVERCOLOUR, HoverColour},
    {"hover wins over focus and visited", kAll, HLO_HOVERCOLOUR, HoverColour},
    {"focus wins over visited", {false, true, true}, HLO_DEFAULT, FocusColour},
    {"focus while hovering without the hover option", kAll, HLO_DEFAULT, FocusColour},
    {"focus colour switched off shows visited", {false, true, true}, HLO_NOFOCUSCOLOUR, VisitedColour},
    {"focus colour switched off shows the link", {false, true, false}, HLO_NOFOCUSCOLOUR, LinkColour},
    {"visited", {false, false, true}, HLO_DEFAULT, VisitedColour},
    {"no option hides visited", {true, false, true}, 0x7F & ~HLO_HOVERCOLOUR, VisitedColour},
    {"every option with everything set", kAll, 0x7F, HoverColour},
    {"hover option without hovering", {false, false, false}, HLO_HOVERCOLOUR, LinkColour},
};

class LinkColourTable : public testing::TestWithParam<ColourCase> {};

TEST_P(LinkColourTable, ChoosesTheFirstRuleThatApplies) {
  const ColourCase& c = GetParam();
  EXPECT_EQ(LinkTextColour(c.state, c.options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkColourTable, testing::ValuesIn(kColourCases), CaseName<ColourCase>);

// The values are the Win32 colours RGB(r, g, b) = r | g << 8 | b << 16.
TEST(LinkColours, AreTheSharedColourValues) {
  // For example rgb(0, 128, 128) is 0x8000 | 0x800000 = 0x808000.
  const auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; };
  EXPECT_EQ(LinkColour, rgb(0, 0, 255));
  EXPECT_EQ(FocusColour, rgb(0, 128, 128));
  EXPECT_EQ(VisitedColour, rgb(128, 0, 128));
  EXPECT_EQ(HoverColour, rgb(255, 0, 0));
  EXPECT_EQ(HLO_DEFAULT, 0x15u);
}

}  // namespace
