// The engine's walk and scan over a real tree:  engine_walk_bench <folder>
#include <atomic>
#include <cstdio>

#include "bench_clock.h"
#include "engine/scan_file.h"
#include "engine/walk.h"
#include "wprocess.h"

namespace {

long g_files = 0;
// Files whose scan gave any outcome other than Clean; main warns when this is not zero.
long g_notClean = 0;

void Scan(const char* path) {
  const char* detection = nullptr;
  ++g_files;
  if (ScanFile(path, &detection) != ScanOutcome::Clean) ++g_notClean;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Nothing sets this flag, so nothing asks the walk to stop early.
  const std::atomic<int> stop{0};
  const BenchClock clock;
  WalkFolder(wtest::WindowsPath(argv[1]).c_str(), Scan, stop);
  PrintFigures("engine under Wine", g_files, clock.Seconds());
  if (g_notClean != 0) std::printf("warning: %ld files were not clean\n", g_notClean);
  return 0;
}
