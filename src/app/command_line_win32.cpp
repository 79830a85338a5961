#include <windows.h>

#include "command_line.h"

namespace {
bool IsSystemLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }
}  // namespace

void SplitCommandLine(int* count, char*** arguments) {
  *arguments = SplitArguments(GetCommandLineA(), IsSystemLeadByte, count);
}

void LowercaseCommandLine() { LowercaseAsciiInPlace(GetCommandLineA(), IsSystemLeadByte); }
