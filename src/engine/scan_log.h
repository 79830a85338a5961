// The bytes of a scan log: its header, one line per file that is not clean,
// and the two totals. The front ends choose the line end.
#pragma once

#include <string>

// The words that end a file's line.
inline constexpr const char* kLogDeleted = "DELETED";
inline constexpr const char* kLogRemoveFailed = "FAILED TO DELETE";
inline constexpr const char* kLogOpenFailed = "FAILED TO OPEN";

std::string LogHeader(const char* lineEnd);
// The path is written as it is, byte for byte, then the word ("DELETED", ...).
std::string LogFileLine(const char* path, const char* word, const char* lineEnd);
std::string LogTotals(int infectedFiles, int openFailures, const char* lineEnd);
