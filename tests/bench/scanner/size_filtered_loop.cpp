// The floor a size-first scanner is measured against: list each folder,
// learn each entry's type and size with fstatat (no open), and open and read
// only files of one of the two signature sizes. With more than one thread
// the folders are shared out through one queue, as they are found.
//   size_filtered_loop ROOT [THREADS]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> Files{0};
std::atomic<long> Candidates{0};

std::mutex Lock;
std::condition_variable Wake;
std::deque<std::string> Waiting;
int Busy = 0;

void Scan(const std::string& folder, std::vector<std::string>* found) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      found->push_back(folder + "/" + name);
    } else if (S_ISREG(info.st_mode)) {
      ++Files;
      if (info.st_size != 5483 && info.st_size != 38912) continue;
      const int fd = openat(dirfd(listing), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      static thread_local char whole[38912];
      if (read(fd, whole, sizeof whole) > 0) ++Candidates;
      close(fd);
    }
  }
  closedir(listing);
}

void Work() {
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    Wake.wait(lock, [] { return !Waiting.empty() || Busy == 0; });
    if (Waiting.empty()) break;
    const std::string folder = std::move(Waiting.front());
    Waiting.pop_front();
    ++Busy;
    lock.unlock();
    std::vector<std::string> found;
    Scan(folder, &found);
    lock.lock();
    --Busy;
    for (std::string& subfolder : found) Waiting.push_back(std::move(subfolder));
    Wake.notify_all();
  }
  Wake.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  Waiting.push_back(argv[1]);
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(Work);
  Work();
  for (std::thread& worker : workers) worker.join();
  std::printf("%ld files, %ld of a signature size\n", Files.load(), Candidates.load());
  return 0;
}
