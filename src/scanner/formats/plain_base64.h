// The base64 content of a part written as mail programs write it: the 64
// characters in lines, and up to two '=' at the very end. Only there is
// what it decodes to told without decoding it all; GMime's decoder passes
// over anything else, which this reading leaves to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The number of base64 characters in `content` (its '=' not counted), or
// false when it is written in any other way.
bool CountPlainBase64(std::string_view content, size_t* characters);

// How many bytes that many characters decode to.
constexpr size_t Base64DecodedSize(size_t characters) { return characters / 4 * 3 + (characters % 4 * 3) / 4; }

// The `count` bytes from `from` on that plain base64 `content` decodes to
// (fewer where it ends before), without decoding what lies before them.
std::string DecodePlainBase64(std::string_view content, size_t from, size_t count);
