// The portable engine natively, over an in-memory tree in the platform
// double:  engine_walk_bench_native [files]
// The tree has the shape of run.sh's: folders of 100 files, a few hundred
// files of the signature sizes with a worm header, and no infected file.
#include <atomic>
#include <cstdlib>
#include <string>

#include "bench_clock.h"
#include "engine/scan_file.h"
#include "engine/signature.h"
#include "engine/walk.h"
#include "fake_platform.h"

namespace {

long g_files = 0;

void Scan(const char* path) {
  const char* detection = nullptr;
  ++g_files;
  ScanFile(path, &detection);
}

void BuildTree(long files) {
  fake::Reset();
  std::string bytes;
  for (long i = 0; i < files; ++i) {
    const std::string path = "C:\\tree\\d" + std::to_string(i / 10000) + "\\d" + std::to_string(i / 100) + "\\f" +
                             std::to_string(i) + (i % 3 == 0 ? ".exe" : ".txt");
    if (i % 333 == 0) {
      bytes.assign(i % 2 ? kProgramSize : kScriptSize, static_cast<char>(i));
      bytes.replace(0, 2, i % 2 ? "MZ" : "[S");
    } else {
      bytes.assign(static_cast<size_t>(i % 512), static_cast<char>(i));
      if (i % 5 == 0 && bytes.size() >= 2) bytes.replace(0, 2, "MZ");
    }
    fake::AddFile(path, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long files = argc > 1 ? std::atol(argv[1]) : 100000;
  BuildTree(files);
  const std::atomic<int> stop{0};
  const BenchClock clock;
  WalkFolder("C:\\tree", Scan, stop);
  PrintFigures("engine native, double", g_files, clock.Seconds());
  return 0;
}
