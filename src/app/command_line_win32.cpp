/*
 * Applies the splitter and the lowercaser to the process's own command line, using ANSI lead
 * bytes.
 */
#include <windows.h>

#include "command_line.h"
#include "engine/platform.h"

void SplitCommandLine(int* count, char*** arguments) {
  *arguments = SplitArguments(GetCommandLineA(), platform::IsAnsiLeadByte, count);
}

void LowercaseCommandLine() { LowercaseAsciiInPlace(GetCommandLineA(), platform::IsAnsiLeadByte); }
