// Where a hive's cells begin, found by walking its bins the way hivex does
// when it opens a hive. hivex checks every cell it reads, but when it frees
// a key's value cells it trusts the pointers to them and stops the whole
// process on one that points elsewhere or at a cell freed already: a hive
// whose values point so is found damaged here first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

class HiveCells {
 public:
  HiveCells() = default;
  HiveCells(const HiveCells&) = delete;
  HiveCells& operator=(const HiveCells&) = delete;
  ~HiveCells();

  // Walks the bins of the hive whose `size` bytes the descriptor `memory`
  // holds, up to the first page that is not a bin. False when a bin or a
  // cell in one does not walk as they do in a hive.
  bool Load(int memory, off_t size);
  // Whether an allocated cell begins at `offset` (from the file's start).
  bool IsUsedCell(uint64_t offset) const;
  // The cell of the value list of the key whose cell is at `key` (from the
  // file's start), or 0 when it has none.
  uint64_t ValueListOf(uint64_t key) const;

 private:
  void Unmap();

  const unsigned char* bytes_ = nullptr;  // the hive, mapped
  uint64_t size_ = 0;
  std::vector<uint64_t> used_;  // ascending
};
