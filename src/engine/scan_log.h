// The bytes of a scan log: its header, one line per file that is not clean,
// and the two totals. The front ends choose the line end.
#pragma once

#include <string>

std::string LogHeader(const char* lineEnd);
// The path is written as it is, byte for byte, then the word ("DELETED", ...).
std::string LogFileLine(const char* path, const char* word, const char* lineEnd);
std::string LogTotals(int infectedFiles, int openFailures, const char* lineEnd);
