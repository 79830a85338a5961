/*
 * Builds the log's text pieces as plain strings. Callers join the header, the file lines and the
 * totals, and pass the line end.
 */
#include "scan_log.h"

std::string LogHeader(const char* lineEnd) {
  return std::string("Detection and Removal tool for Tarvix") + lineEnd + lineEnd;
}

std::string LogFileLine(const char* path, const char* word, const char* lineEnd) {
  return std::string(path) + "    " + word + lineEnd;
}

std::string LogTotals(int infectedFiles, int openFailures, const char* lineEnd) {
  // Both numbers begin in column 25.
  return "Infected files          " + std::to_string(infectedFiles) + lineEnd +
         "Couldn't open           " + std::to_string(openFailures) + lineEnd;
}
