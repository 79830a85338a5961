// Tells whether a byte is the lead byte of a double-byte character in the
// system code page; under a single-byte code page it is always false. The
// byte after a lead byte is a trail byte, which may equal '\' or a letter.
#pragma once

using LeadByteTest = bool (*)(unsigned char byte);
