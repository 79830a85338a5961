/*
 * Picks the text colour by a fixed precedence, so a hovered, visited link with HLO_HOVERCOLOUR
 * shows HoverColour.
 */
#include "link_colour.h"

#include "link_options.h"

uint32_t LinkTextColour(LinkState state, uint32_t options) {
  if (state.Hovering && (options & HLO_HOVERCOLOUR) != 0) return HoverColour;
  if (state.Focused && (options & HLO_NOFOCUSCOLOUR) == 0) return FocusColour;
  if (state.Visited) return VisitedColour;
  return LinkColour;
}
