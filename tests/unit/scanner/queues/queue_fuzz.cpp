// Fuzzes the readers of Postfix's queue files and Exim's spool pairs:
// whatever the bytes (records whose lengths lie, pointers anywhere, fields
// of any length), no crash, no read past the bytes given, and a message no
// larger than the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "queues/exim_spool.h"
#include "queues/postfix_records.h"

namespace {

void Require(bool fact, const char* what) {
  if (fact) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  QueuedMessage postfix;
  std::string why;
  const bool read = ReadPostfixQueueFile(bytes, &postfix, &why);
  Require(read || !why.empty(), "a file not read says why");
  Require(postfix.Bytes.size() <= size, "a message no larger than its records");
  // The bytes up to the first NUL as an -H file, the rest as its -D file.
  const size_t split = bytes.find('\0');
  QueuedMessage exim;
  why.clear();
  const bool pair = ReadEximSpool(bytes.substr(0, split),
                                  split == std::string_view::npos ? "" : bytes.substr(split + 1), &exim, &why);
  Require(pair || !why.empty(), "a pair not read says why");
  Require(exim.Bytes.size() <= size + 2, "a message no larger than its files");
  return 0;
}
