// What the command line asks for.
#pragma once

struct RunOptions {
  bool Silent = false;
  bool Restart = false;
  const char* LogFileName = nullptr;  // the text after "/log=", possibly empty
  const char* ScanPath = nullptr;     // the last argument that does not begin with "/"
};

// Reads arguments 1 to count - 1; argument 0 is skipped whatever it holds.
// The texts point into `arguments`, which must outlive the result.
RunOptions ReadRunOptions(int count, char* const* arguments);
