// Most mail cannot hold the worm, and proving so costs far less than
// GMime's parser, stream and objects. A part holds one of the worm's two
// files only when it decodes to 5483 or 38912 bytes, and decoding never makes
// a part bigger (base64, quoted-printable and uuencode all shrink, the other
// encodings copy), nor can a part be bigger than its message. So a message
// shorter than the smaller file holds neither. A longer one needs no parse
// either where its outline is read for sure (mime_outline.h) and each of its
// leaves is too small to be decoded, or is no text and decodes to a size
// that is neither file's (told from its plain base64, or its plain bytes).
// With archives on, every leaf is also shown to be no archive by its first
// bytes, and a text to hold no uuencoded block. Any message GMime would read
// otherwise than this pass is parsed: where it reads no header (the message
// cannot be read: no field first, or a header line past its buffer), where
// its parts may nest too deep to be followed, or may pass the bounds of what
// the parser may build (message_cost.h).
#pragma once

#include <string_view>

// Parts within parts beyond this are not followed: no mail client shows them.
constexpr int kMostPartDepth = 32;

// Whether the parse of one message (its bytes from its header on) surely
// finds nothing and fails nowhere.
bool NeedsNoParse(std::string_view message, bool archives);
