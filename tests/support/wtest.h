// A minimal check library for the Win32 test programs that run under Wine,
// in the manner of Wine's own conformance tests: one ok() per fact, a message
// that says what went wrong, and the caller's line in every report.
//
//   ok(value == 3, "value is %d", value);
//   return wtest::Finish();
#pragma once

#include <cstdarg>
#include <cstdio>

namespace wtest {

struct Where {
  const char* file;
  int line;
};

struct Counts {
  int passed = 0;
  int failed = 0;
};

inline Counts& Tally() {
  static Counts counts;
  return counts;
}

inline bool CheckV(bool condition, Where where, const char* format, va_list args) {
  if (condition) {
    ++Tally().passed;
    return true;
  }
  ++Tally().failed;
  std::printf("%s:%d: FAILED: ", where.file, where.line);
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  return false;
}

inline bool Check(bool condition, Where where, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool result = CheckV(condition, where, format, args);
  va_end(args);
  return result;
}

// Prints a progress note; tests say what they are about to do so that a
// failure or a hang can be placed.
inline void Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::printf("  ");
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  va_end(args);
}

// Prints the closing line and gives the exit status: 0 only when every check
// passed and at least one ran.
inline int Finish() {
  const Counts& c = Tally();
  std::printf("%d passed, %d failed\n", c.passed, c.failed);
  std::fflush(stdout);
  return c.failed == 0 && c.passed > 0 ? 0 : 1;
}

}  // namespace wtest

#define WTEST_HERE (wtest::Where{__FILE__, __LINE__})
#define ok(condition, ...) wtest::Check(static_cast<bool>(condition), WTEST_HERE, __VA_ARGS__)
// For helpers that report at their caller's line: take a Where and use ok_at.
#define ok_at(where, condition, ...) wtest::Check(static_cast<bool>(condition), where, __VA_ARGS__)
