#include "zip_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kMostCommentSize = 0xFFFF;
constexpr size_t kRecordSize = 46;  // a central directory record without its names
constexpr size_t kLinkTypeAt = 41;  // the high byte of the external attributes
constexpr unsigned char kTypeLink = 0xA0;
constexpr unsigned char kTypeFile = 0x80;

uint64_t Little(const unsigned char* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = count; i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

// Bytes read at an offset through one window of 64 KiB.
class Window {
 public:
  explicit Window(const ReadAt& read) : read_(read) {}

  // `count` bytes at `offset` (at most 64 KiB), or null past the end.
  const unsigned char* At(uint64_t offset, size_t count) {
    if (offset < start_ || offset + count > start_ + filled_) {
      const ssize_t got = read_(offset, buffer_, sizeof buffer_);
      start_ = offset;
      filled_ = got > 0 ? static_cast<size_t>(got) : 0;
      if (count > filled_) return nullptr;
    }
    return buffer_ + (offset - start_);
  }

 private:
  const ReadAt& read_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
  unsigned char buffer_[64 * 1024];
};

// Where the directory starts, as libarchive finds it: just before the
// (zip64) end record, whatever offset the record states. False without one.
bool FindDirectory(const ReadAt& read, Window* window, uint64_t size, uint64_t* start) {
  // The end record, its comment and a zip64 locator before it.
  std::vector<unsigned char> tail(std::min<uint64_t>(size, kEndRecordSize + kMostCommentSize + 20));
  const uint64_t tailAt = size - tail.size();
  if (tail.size() < kEndRecordSize || read(tailAt, tail.data(), tail.size()) != static_cast<ssize_t>(tail.size())) {
    return false;
  }
  for (size_t at = tail.size() - kEndRecordSize + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    if (std::memcmp(end, "PK\x05\x06", 4) != 0) continue;
    uint64_t directorySize = Little(end + 12, 4);
    uint64_t endAt = tailAt + at;
    if (at >= 20 && std::memcmp(end - 20, "PK\x06\x07", 4) == 0) {
      endAt = Little(end - 20 + 8, 8);
      const unsigned char* end64 = window->At(endAt, 56);
      if (end64 == nullptr || std::memcmp(end64, "PK\x06\x06", 4) != 0) return false;
      directorySize = Little(end64 + 40, 8);
    }
    if (directorySize > endAt) return false;
    *start = endAt - directorySize;
    return true;
  }
  return false;
}

}  // namespace

ZipDirectoryPlan PlanZipDirectory(const ReadAt& read, uint64_t size, uint64_t mostEntries) {
  ZipDirectoryPlan plan;
  auto window = std::make_unique<Window>(read);
  uint64_t at = 0;
  if (!FindDirectory(read, window.get(), size, &at)) return plan;
  for (uint64_t count = 0;; ++count) {
    const unsigned char* record = window->At(at, kRecordSize);
    if (record == nullptr || std::memcmp(record, "PK\x01\x02", 4) != 0) break;
    if (count == mostEntries) {
      plan.TooManyEntries = true;
      break;
    }
    if ((record[kLinkTypeAt] & 0xF0) == kTypeLink) plan.LinkTypeBytes.push_back(at + kLinkTypeAt);
    at += kRecordSize + Little(record + 28, 2) + Little(record + 30, 2) + Little(record + 32, 2);
  }
  return plan;
}

void ApplyZipPlan(const ZipDirectoryPlan& plan, uint64_t offset, unsigned char* block, size_t size) {
  auto first = std::lower_bound(plan.LinkTypeBytes.begin(), plan.LinkTypeBytes.end(), offset);
  for (auto at = first; at != plan.LinkTypeBytes.end() && *at < offset + size; ++at) {
    unsigned char& type = block[*at - offset];
    type = static_cast<unsigned char>((type & 0x0F) | kTypeFile);
  }
}
