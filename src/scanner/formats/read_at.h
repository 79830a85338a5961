// How the formats' planners read an archive they look at before libarchive
// does: from a file or from memory alike.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>

// Reads up to `size` bytes at `offset` into `buffer`: the count, or -1.
using ReadAt = std::function<ssize_t(uint64_t offset, unsigned char* buffer, size_t size)>;

// Reads from `bytes`, which must outlive the reader.
inline ReadAt ReadAtBytes(std::string_view bytes) {
  return [bytes](uint64_t offset, unsigned char* buffer, size_t size) -> ssize_t {
    if (offset > bytes.size()) return 0;
    const size_t count = std::min<size_t>(size, bytes.size() - offset);
    std::copy_n(bytes.data() + offset, count, buffer);
    return static_cast<ssize_t>(count);
  };
}
