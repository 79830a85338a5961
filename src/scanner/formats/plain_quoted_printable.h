// Quoted-printable content written as mail programs write it: printable
// ASCII, tabs and line ends, each '=' either the start of two capital hex
// digits or a soft line break, and no blank at the end of a line (which a
// decoder may drop as transport padding). Only there is what it decodes to
// told for sure; anything else is left to GMime's decoder.
#pragma once

#include <string>
#include <string_view>

// What `content` decodes to: each "=XX" the byte it names, each soft line
// break gone, everything else as it stands. False when it is written in any
// other way.
bool DecodePlainQuotedPrintable(std::string_view content, std::string* decoded);
