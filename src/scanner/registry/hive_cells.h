// Where a hive's cells begin, found by walking its bins the way hivex does
// when it opens a hive. hivex checks every cell it reads, but when it frees
// a value's data cell it trusts the value's pointer to it and stops the
// whole process on one that points elsewhere: a hive whose values point
// outside its cells is found damaged here first.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

class HiveCells {
 public:
  // Walks the bins of the hive whose `size` bytes the descriptor `memory`
  // holds, up to the first page that is not a bin. False when a bin or a
  // cell in one does not walk as they do in a hive.
  bool Load(int memory, off_t size);
  // Whether an allocated cell begins at `offset` (from the file's start).
  bool IsUsedCell(uint64_t offset) const;

 private:
  std::vector<uint64_t> used_;  // ascending
};
