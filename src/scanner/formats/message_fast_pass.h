// Most mail cannot hold the worm, and proving so costs far less than
// GMime's parser, stream and objects. A part holds one of the worm's two
// files only when it decodes to 5483 or 38912 bytes, and decoding never makes
// a part bigger (base64, quoted-printable and uuencode all shrink, the other
// encodings copy), nor can a part be bigger than its message. So a message
// shorter than the smaller file holds neither; it still has to be parsed
// where the parse would say something else: where GMime reads no header
// (the message cannot be read) and where its parts may nest too deep to be
// followed. With archives on, any part may be an archive: always parsed.
#pragma once

#include <string_view>

// Parts within parts beyond this are not followed: no mail client shows them.
constexpr int kMostPartDepth = 32;

// Whether the parse of one message (its bytes from its header on) surely
// finds nothing and fails nowhere.
bool NeedsNoParse(std::string_view message, bool archives);
