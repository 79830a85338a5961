// How a name from a scanned tree is written anywhere a person or a program
// reads it (the log, the listing, messages): a name is hostile, so it must
// neither break a line nor reach a terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

// Each control byte (0x01-0x1F, 0x7F) becomes "\xHH" with two lowercase hex
// digits, a backslash becomes "\\"; every other byte, bytes that are not
// UTF-8 included, stays as it is. The form is reversible: "\\" reads back as
// a backslash and "\xHH" as that byte.
std::string EscapeName(std::string_view name);
