// Text between UTF-16 and the ANSI code page (UTF-8 where the program's
// manifest makes it so), in strings of whatever length the text needs: the
// ANSI calls' own buffers hold MAX_PATH bytes, which a name or path of
// MAX_PATH characters can exceed in UTF-8 or a double-byte code page.
#pragma once

#include <string>

std::wstring WideFromAnsi(const char* text);
std::string AnsiFromWide(const wchar_t* text);
