// One lane for big buffers across the whole run. The workers look into files
// side by side, and one hostile file may hold a decoded part and archives
// inside archives of up to 64 MiB each, or be a registry hive of up to
// 256 MiB read whole; were the workers to meet such files at once, the peak
// would be that many times as high. So a scan that is to hold a big buffer
// first takes the lane, which one thread holds at a time (again and again
// while it nests), and the others wait for it: the peak is one file's big
// buffers, whatever the number of workers. A thread that holds the lane
// never waits for the lock that orders removals: the cut of an mbox waits
// for the lane while it holds that lock.
#pragma once

#include <cstddef>

// A buffer that may grow past this takes the lane.
constexpr size_t kBigBuffer = size_t{1} << 20;

class BigBufferLane {
 public:
  BigBufferLane();
  ~BigBufferLane();
  BigBufferLane(const BigBufferLane&) = delete;
  BigBufferLane& operator=(const BigBufferLane&) = delete;
};
