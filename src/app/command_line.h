// Reading the process's raw command line: the in-place lowercasing and the
// splitter with its exact quote and backslash rules.
#pragma once

#include "engine/lead_byte.h"

bool NoLeadBytes(unsigned char byte);

// Lowercases the letters A to Z in place; every other byte stays. The byte
// after a lead byte is a trail byte and is never changed.
void LowercaseAsciiInPlace(char* line, LeadByteTest isLeadByte);

// Splits a command line into arguments. Returns one block, allocated with
// malloc and owned by the caller: `slots` entries (arguments, then a null end
// marker), then the arguments' characters. On a failed allocation it returns
// null and the count 0.
char** SplitArguments(const char* line, LeadByteTest isLeadByte, int* count);

// The number of entries that SplitArguments reserves for `line`: two plus
// the number of runs of white space.
int CountArgumentSlots(const char* line);

// The two operations above on the process's own raw command line
// (GetCommandLineA) under the system code page. Lowercasing changes the line
// in place, so the splitter, which reads the same text, sees it lowercased.
void LowercaseCommandLine();
void SplitCommandLine(int* count, char*** arguments);
