// Header lines in obsolete and unusual syntax, each first in a message, and
// whether GMime reads it as a field (the tests check that it does).
#pragma once

#include <string>
#include <utility>

inline const std::pair<std::string, bool> kHeaderLines[] = {
    {"X-Note : hello", true},
    {"X-Note\t: hello", true},
    {"X-Note \t : hello", true},
    {"X-Note:hello", true},
    {"X-Empty:", true},
    {"X-Na\xC3\xAFve: a name past ASCII", true},
    {"X_Note: underscore", true},
    {"[X]: brackets", true},
    {"\"X\": quotes", true},
    {"X-Note: hello\r", true},
    {"X Note: a space inside the name", false},
    {"X-Note \r: a carriage return before the colon", false},
    {"X-Note\f: a form feed before the colon", false},
    {"X-\x01Note: a control byte", false},
    {"X-\x7FNote: delete", false},
    {": no name", false},
    {"X-Note without a colon", false},
    {" X-Note: folded, with nothing to fold into", false},
};

// Message starts: GMime passes over one "From " or ">From " line on top, and
// only that; whether it reads a header.
inline const std::pair<std::string, bool> kMessageStarts[] = {
    {"From sender Monday\nX-Note : x\n\n", true},  {">From sender\nX-Note : x\n\n", true},
    {">>From sender\nX-Note : x\n\n", false},      {"from sender\nX-Note : x\n\n", false},
    {"From sender\nprose\nX-Note : x\n\n", false}, {"\nX-Note : x\n", false},
};
