// How a name from a scanned tree is written anywhere a person or a program
// reads it (the log, the listing, messages): a name is hostile, so it must
// neither break a line nor reach a terminal as a control sequence.
#pragma once

#include <string>
#include <string_view>

// Each control becomes "\xHH" (two lowercase hex digits) per byte: the C0
// bytes 0x01-0x1F and 0x7F, the C1 controls U+0080-U+009F written in UTF-8
// (0xC2 0x80-0x9F), and a byte 0x80-0x9F that is not part of well-formed
// UTF-8 (a terminal that honours 8-bit controls reads 0x9B as a control
// sequence introducer). A backslash becomes "\\". Every other byte stays as
// it is: UTF-8 text, and bytes that are not UTF-8 from 0xA0 up. The form is
// reversible: "\\" reads back as a backslash and "\xHH" as that byte.
std::string EscapeName(std::string_view name);

// One unit of a name: a UTF-8 character, or a single byte where the text is
// not UTF-8; `Control` when it is one of the controls above.
struct NameUnit {
  size_t Length;
  bool Control;
};
// The unit at the start of `text`, which is not empty.
NameUnit NextNameUnit(std::string_view text);
