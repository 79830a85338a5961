// A header line as GMime reads one, which is how mail programs read them: a
// field name of printable characters other than the colon (bytes past ASCII
// allowed), then the colon, with blanks allowed before it (the obsolete
// syntax "X-Note : hello" that RFC 5322 section 4.5 still asks readers to
// accept). Any other line inside a header block GMime passes over.
#pragma once

#include <string_view>

// The field name of `line` (given without its line end), or empty when the
// line is no header field.
std::string_view HeaderFieldName(std::string_view line);
// What follows the colon of a line that HeaderFieldName names.
std::string_view HeaderFieldValue(std::string_view line);
// Whether `name` is `field`, in any case.
bool IsField(std::string_view name, std::string_view field);

// Whether GMime reads a message's header from `bytes`: their first line is a
// header field, after one "From " or ">From " line, which it passes over.
// When not, GMime reads no message from them at all.
bool BeginsWithHeader(std::string_view bytes);
