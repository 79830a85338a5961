#include "registry/hive_cells.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kFirstBin = 0x1000;
constexpr uint64_t kBinHeader = 0x20;
// Where a key's cell holds the pointer to its value list.
constexpr uint64_t kValueListAt = 0x2C;
constexpr uint32_t kNone = 0xFFFFFFFF;

uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

HiveCells::~HiveCells() { Unmap(); }

void HiveCells::Unmap() {
  if (bytes_ != nullptr) munmap(const_cast<unsigned char*>(bytes_), size_);
  bytes_ = nullptr;
  used_.clear();
}

bool HiveCells::Load(int memory, off_t size) {
  Unmap();
  const uint64_t end = static_cast<uint64_t>(size);
  if (end < kFirstBin + kBinHeader) return false;
  void* mapped = mmap(nullptr, end, PROT_READ, MAP_PRIVATE, memory, 0);
  if (mapped == MAP_FAILED) return false;
  bytes_ = static_cast<const unsigned char*>(mapped);
  size_ = end;
  const unsigned char* bytes = bytes_;
  bool whole = true;
  // Bytes after the last bin are not walked: whatever cells hivex finds
  // there are not taken for cells here.
  for (uint64_t bin = kFirstBin; whole && bin + kBinHeader <= end && std::memcmp(bytes + bin, "hbin", 4) == 0;) {
    const uint64_t binSize = LittleEndian32(bytes + bin + 8);
    whole = binSize > kBinHeader && binSize % 0x1000 == 0 && binSize <= end - bin;
    for (uint64_t cell = bin + kBinHeader; whole && cell < bin + binSize;) {
      // A cell's size, negative while it is allocated; at least its own
      // size field and a word, in whole words, and within its bin.
      const auto length = static_cast<int32_t>(LittleEndian32(bytes + cell));
      const uint64_t cellSize = length < 0 ? -static_cast<int64_t>(length) : length;
      whole = cellSize > 4 && cellSize % 4 == 0 && cellSize <= bin + binSize - cell;
      if (whole && length < 0) used_.push_back(cell);
      cell += cellSize;
    }
    bin += binSize;
  }
  return whole;
}

bool HiveCells::IsUsedCell(uint64_t offset) const { return std::binary_search(used_.begin(), used_.end(), offset); }

uint64_t HiveCells::ValueListOf(uint64_t key) const {
  if (!IsUsedCell(key) || key + kValueListAt + 4 > size_) return 0;
  const uint32_t list = LittleEndian32(bytes_ + key + kValueListAt);
  return list == kNone ? 0 : kFirstBin + list;
}
