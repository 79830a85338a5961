#include "run_options.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the first `length` characters, or the whole texts when `length`
// is negative, ignoring the case of A to Z only.
bool EqualsIgnoringCase(const char* text, const char* word, int length = -1) {
  for (int i = 0; length < 0 || i < length; ++i) {
    if (LowerAscii(text[i]) != LowerAscii(word[i])) return false;
    if (word[i] == '\0') return true;
  }
  return true;
}

}  // namespace

RunOptions ReadRunOptions(int count, char* const* arguments) {
  RunOptions options;
  static const char kLogPrefix[] = "/log=";
  const int prefixLength = sizeof kLogPrefix - 1;
  for (int i = 1; i < count; ++i) {
    const char* argument = arguments[i];
    if (EqualsIgnoringCase(argument, "/silent")) options.Silent = true;
    if (EqualsIgnoringCase(argument, "/restart")) options.Restart = true;
    if (EqualsIgnoringCase(argument, kLogPrefix, prefixLength)) options.LogFileName = argument + prefixLength;
    if (argument[0] != '/') options.ScanPath = argument;
  }
  return options;
}
