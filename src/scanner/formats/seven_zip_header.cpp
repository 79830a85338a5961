#include "formats/seven_zip_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderSize = 32;
// A packed header's description is a few dozen bytes; more is not one.
constexpr uint64_t kMostPackedHeaderInfo = 4096;

// The property ids of the 7z format that a packed header's description uses.
enum : uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kEncodedHeader = 0x17,
};

uint64_t LittleEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The bytes of a packed header's description, read as the format writes
// them; any read past the end fails the whole reading.
class Cursor {
 public:
  explicit Cursor(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}

  bool Byte(uint64_t* value) {
    if (at_ >= bytes_.size()) return false;
    *value = bytes_[at_++];
    return true;
  }

  // The format's numbers: the high bits of the first byte say how many
  // bytes follow.
  bool Number(uint64_t* value) {
    uint64_t first;
    if (!Byte(&first)) return false;
    uint64_t mask = 0x80;
    *value = 0;
    for (int i = 0; i < 8; ++i, mask >>= 1) {
      if ((first & mask) == 0) {
        *value |= (first & (mask - 1)) << (8 * i);
        return true;
      }
      uint64_t next;
      if (!Byte(&next)) return false;
      *value |= next << (8 * i);
    }
    return true;
  }

  bool Skip(uint64_t count) {
    if (count > bytes_.size() - at_) return false;
    at_ += count;
    return true;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t at_ = 0;
};

// Skips a CRC list of `count` items: "all defined", or a bit for each, then
// four bytes for each that is.
bool SkipCrcs(Cursor* in, uint64_t count) {
  uint64_t allDefined;
  if (!in->Byte(&allDefined)) return false;
  uint64_t defined = count;
  if (allDefined == 0) {
    defined = 0;
    for (uint64_t i = 0; i < (count + 7) / 8; ++i) {
      uint64_t bits;
      if (!in->Byte(&bits)) return false;
      defined += static_cast<uint64_t>(__builtin_popcountll(bits));
    }
  }
  return in->Skip(4 * defined);
}

bool SkipPackInfo(Cursor* in) {
  uint64_t position, streams, id;
  if (!in->Number(&position) || !in->Number(&streams) || streams > kMostPackedHeaderInfo) return false;
  while (in->Number(&id) && id != kEnd) {
    uint64_t size;
    if (id == kSize) {
      for (uint64_t i = 0; i < streams; ++i) {
        if (!in->Number(&size)) return false;
      }
    } else if (id != kCrc || !SkipCrcs(in, streams)) {
      return false;
    }
  }
  return id == kEnd;
}

// The largest size the folders of an unpack info say they unpack to.
bool LargestUnpackSize(Cursor* in, uint64_t* largest) {
  uint64_t id, folders, external;
  if (!in->Number(&id) || id != kFolder || !in->Number(&folders) || folders > kMostPackedHeaderInfo ||
      !in->Byte(&external) || external != 0) {
    return false;
  }
  uint64_t outputs = 0;
  for (uint64_t folder = 0; folder < folders; ++folder) {
    uint64_t coders, inTotal = 0, outTotal = 0;
    if (!in->Number(&coders) || coders == 0 || coders > 64) return false;
    for (uint64_t coder = 0; coder < coders; ++coder) {
      uint64_t flags, ins = 1, outs = 1, properties;
      if (!in->Byte(&flags) || !in->Skip(flags & 0x0F)) return false;
      if ((flags & 0x10) != 0 && (!in->Number(&ins) || !in->Number(&outs) || ins > 64 || outs > 64)) return false;
      if ((flags & 0x20) != 0 && (!in->Number(&properties) || !in->Skip(properties))) return false;
      inTotal += ins;
      outTotal += outs;
    }
    uint64_t number;
    for (uint64_t pair = 0; pair + 1 < outTotal; ++pair) {
      if (!in->Number(&number) || !in->Number(&number)) return false;
    }
    const uint64_t packed = inTotal - (outTotal - 1);
    for (uint64_t stream = 0; packed > 1 && stream < packed; ++stream) {
      if (!in->Number(&number)) return false;
    }
    outputs += outTotal;
  }
  if (!in->Number(&id) || id != kCodersUnpackSize) return false;
  *largest = 0;
  for (uint64_t output = 0; output < outputs; ++output) {
    uint64_t size;
    if (!in->Number(&size)) return false;
    *largest = std::max(*largest, size);
  }
  return true;
}

}  // namespace

uint64_t SevenZipHeaderSize(const ReadAt& read, uint64_t size) {
  unsigned char start[kStartHeaderSize];
  if (size < sizeof start || read(0, start, sizeof start) != static_cast<ssize_t>(sizeof start) ||
      std::memcmp(start, kSignature, sizeof kSignature) != 0) {
    return 0;
  }
  const uint64_t offset = LittleEndian(start + 12, 8);
  const uint64_t length = LittleEndian(start + 20, 8);
  if (length == 0 || offset > size - sizeof start || length > size - sizeof start - offset) return 0;
  // A plain header is as large as it is; a packed one is described first.
  std::vector<unsigned char> described(static_cast<size_t>(std::min(length, kMostPackedHeaderInfo)));
  if (read(sizeof start + offset, described.data(), described.size()) != static_cast<ssize_t>(described.size())) {
    return 0;
  }
  Cursor in(described);
  uint64_t id, largest = 0;
  if (!in.Number(&id)) return 0;
  if (id == kHeader) return length;
  if (id != kEncodedHeader || !in.Number(&id)) return 0;
  if (id == kPackInfo && (!SkipPackInfo(&in) || !in.Number(&id))) return 0;
  if (id != kUnpackInfo || !LargestUnpackSize(&in, &largest)) return 0;
  return largest;
}
