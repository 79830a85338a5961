// The least a scanner must do per file, for comparison with tarvix-scan:
// readdir, open, read 64 bytes, fstat, close, depth first. With two threads
// the top-level folders are shared out between them.
//   minimal_posix_loop ROOT [THREADS]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts files whose read and fstat both succeeded; it is atomic because, with several threads,
// every worker adds to it.
std::atomic<long> Files{0};

void Walk(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    // Goes by d_type alone: symbolic links and entries reported as DT_UNKNOWN are neither followed
    // nor opened.
    if (entry->d_type == DT_DIR) {
      Walk(path);
    } else if (entry->d_type == DT_REG) {
      // O_NOFOLLOW refuses a link put in place since the listing, and O_NONBLOCK keeps the open
      // from waiting on a FIFO.
      const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      char header[64];
      struct stat info;
      if (read(fd, header, sizeof header) >= 0 && fstat(fd, &info) == 0) ++Files;
      close(fd);
    }
  }
  closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  // A missing, zero or unparsable THREADS walks the whole tree on this thread.
  if (threads <= 1) {
    Walk(root);
  } else {
    std::vector<std::string> tops;
    DIR* listing = opendir(root.c_str());
    if (listing == nullptr) return 2;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      // Only folders are shared out, so files lying directly in ROOT are neither opened nor
      // counted on this path.
      if (name != "." && name != ".." && entry->d_type == DT_DIR) tops.push_back(root + "/" + name);
    }
    closedir(listing);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        // Each worker claims the next unclaimed folder index until the list runs out; which worker
        // walks which folder depends on timing.
        for (size_t i = next++; i < tops.size(); i = next++) Walk(tops[i]);
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
  std::printf("%ld files\n", Files.load());
  return 0;
}
