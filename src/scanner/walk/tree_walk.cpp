#include "walk/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "walk/folder_pool.h"
#include "walk/pseudo_file_system.h"

namespace {

constexpr char kCannotList[] = "cannot list folder";
constexpr char kChanged[] = "folder changed during the scan: not walked further";
// How many entries of a big folder go to another worker at a time.
constexpr size_t kShareOfEntries = 128;

bool IsDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// Folders come from the listing's own type; a file's size, and the type the
// listing could not give, need a look with fstatat. Links, pipes, sockets and
// devices are not even kept.
struct Entry {
  std::string Name;
  bool IsFolder;
};

// Reads a whole listing, unless the walk is stopped first. Returns 0, or
// the errno of a failure part way, with the entries read until then.
int ListFolder(int fd, const std::atomic<int>* stop, std::vector<Entry>* entries) {
  alignas(dirent64) char buffer[32 * 1024];
  // A huge folder on a cold disk takes a while: a stop is heard in between.
  while (stop == nullptr || stop->load(std::memory_order_relaxed) == 0) {
    const ssize_t got = getdents64(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const dirent64*>(buffer + at);
      at += found->d_reclen;
      if (IsDotEntry(found->d_name)) continue;
      if (found->d_type == DT_DIR) {
        entries->push_back({found->d_name, true});
      } else if (found->d_type == DT_REG || found->d_type == DT_UNKNOWN) {
        entries->push_back({found->d_name, false});
      }
    }
  }
  return 0;
}

bool IsExcluded(const std::vector<FolderIdentity>& excluded, const struct stat& info) {
  for (const FolderIdentity& folder : excluded) {
    if (folder.Device == info.st_dev && folder.Inode == info.st_ino) return true;
  }
  return false;
}

// One WalkTree call: the workers, the folders waiting for one, and the rules
// for entering a folder.
class TreeWalk {
 public:
  TreeWalk(const WalkSettings& settings, WalkVisitor& visitor, dev_t rootDevice)
      : settings_(settings), visitor_(visitor), rootDevice_(rootDevice), pool_(FolderPool::BoundFor(settings.Jobs)) {}

  void Run(const FolderRef& root) {
    // An empty name stands for the folder itself: no listing has one.
    waiting_.push_back(Job{root, std::string(), {}});
    std::vector<std::thread> helpers;
    for (int i = 1; i < settings_.Jobs; ++i) helpers.emplace_back([this] { Work(); });
    Work();
    for (std::thread& helper : helpers) helper.join();
  }

 private:
  // A folder to enter (Parent and its entry Name), or, with Entries, a
  // share of a big folder's entries for another worker.
  struct Job {
    FolderRef Parent;
    std::string Name;
    std::vector<Entry> Entries;
  };
  // A folder being walked; only the top frame of a worker's stack holds a
  // lease on its descriptor, Fd.
  struct Frame {
    FolderRef Folder;
    int Fd;
    std::vector<Entry> Entries;
    size_t Next = 0;
  };

  bool Stopped() const { return settings_.Stop != nullptr && settings_.Stop->load(std::memory_order_relaxed) != 0; }

  // A worker: takes folders until none is waiting and no other worker can
  // hand out more.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (waiting_.empty() && busy_ > 0) {
        ++idle_;
        UpdateHunger();
        wake_.wait(lock);
        --idle_;
        UpdateHunger();
      }
      if (waiting_.empty()) break;
      Job job = std::move(waiting_.front());
      waiting_.pop_front();
      ++busy_;
      UpdateHunger();
      lock.unlock();
      Walk(std::move(job));
      lock.lock();
      if (--busy_ == 0 && waiting_.empty()) wake_.notify_all();
    }
    wake_.notify_all();
  }

  // Called with the lock held: how many more folders idle workers would take.
  void UpdateHunger() { hunger_.store(idle_ - static_cast<int>(waiting_.size()), std::memory_order_relaxed); }

  // Hands a folder to an idle worker, if one waits for work.
  bool Offer(const FolderRef& parent, const std::string& name) {
    return Offer([&] { return Job{parent, name, {}}; });
  }

  // Hands the last entries of a big folder's frame to an idle worker, if one
  // waits for work: a folder of many files is not left to one worker.
  void OfferShare(Frame* frame) {
    if (frame->Entries.size() - frame->Next < 2 * kShareOfEntries) return;
    Offer([frame] {
      const auto share = frame->Entries.end() - kShareOfEntries;
      Job job{frame->Folder, {}, {std::make_move_iterator(share), std::make_move_iterator(frame->Entries.end())}};
      frame->Entries.erase(share, frame->Entries.end());
      return job;
    });
  }

  // Queues the job that `make` gives, made only once an idle worker is sure
  // to take it.
  template <typename MakeJob>
  bool Offer(MakeJob make) {
    if (hunger_.load(std::memory_order_relaxed) <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_ <= static_cast<int>(waiting_.size())) return false;
    waiting_.push_back(make());
    UpdateHunger();
    wake_.notify_one();
    return true;
  }

  // Depth first from the job's folder, in listing order, handing subfolders
  // to idle workers as it meets them.
  void Walk(Job job) {
    if (Stopped()) return;
    std::vector<Frame> stack;
    Start(std::move(job), &stack);
    while (!stack.empty() && !Stopped()) {
      Frame& top = stack.back();
      if (top.Next == top.Entries.size()) {
        Leave(&stack);
        continue;
      }
      OfferShare(&top);
      Entry entry = std::move(top.Entries[top.Next++]);
      if (!entry.IsFolder && !LookAtFile(*top.Folder, top.Fd, entry.Name)) continue;
      if (Offer(top.Folder, entry.Name)) continue;
      int fd = -1;
      FolderRef child = Enter(top.Folder, top.Fd, std::move(entry.Name), &fd);
      if (child == nullptr) continue;
      // Its lease goes back while the walk is below it.
      pool_.Give(*top.Folder);
      Push(&stack, std::move(child), fd);
    }
    if (!stack.empty()) pool_.Give(*stack.back().Folder);
  }

  // Leases the job's folder and puts the frame it begins with on the stack,
  // unless there is nothing to walk.
  void Start(Job job, std::vector<Frame>* stack) {
    LostFolder lost;
    const int fd = pool_.Take(*job.Parent, nullptr, &lost);
    if (fd < 0) {
      Report(lost);
    } else if (!job.Entries.empty()) {
      stack->push_back(Frame{std::move(job.Parent), fd, std::move(job.Entries), 0});
    } else if (job.Name.empty()) {
      Push(stack, std::move(job.Parent), fd);
    } else {
      int childFd = -1;
      FolderRef child = Enter(job.Parent, fd, std::move(job.Name), &childFd);
      pool_.Give(*job.Parent);
      if (child != nullptr) Push(stack, std::move(child), childFd);
    }
  }

  // Ends the top frame and leases the folder below it again; the finished
  // folder's lease is kept until then, for its "..". A folder that cannot
  // be taken again ends with every frame below it.
  void Leave(std::vector<Frame>* stack) {
    Frame done = std::move(stack->back());
    stack->pop_back();
    while (!stack->empty()) {
      Frame& top = stack->back();
      LostFolder lost;
      top.Fd = pool_.Take(*top.Folder, done.Folder.get(), &lost);
      if (top.Fd >= 0) break;
      Report(lost);
      // The stack is one line of folders: those from the lost one down go.
      const size_t lostDepth = lost.Folder->Depth();
      while (!stack->empty() && stack->back().Folder->Depth() >= lostDepth) stack->pop_back();
    }
    pool_.Give(*done.Folder);
  }

  void Report(const LostFolder& lost) {
    if (lost.Fresh) visitor_.Unreadable(lost.Folder->Path(), lost.Error == 0 ? kChanged : kCannotList, lost.Error);
  }

  // Hands a regular file to the visitor. True when the entry turned out to
  // be a folder.
  bool LookAtFile(const OpenFolder& folder, int fd, const std::string& name) {
    struct stat info;
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since the listing: nothing is there to scan.
      const int error = errno;
      if (error != ENOENT) visitor_.Unreadable(folder.EntryPath(name), "cannot look at", error);
      return false;
    }
    if (S_ISREG(info.st_mode)) visitor_.File(folder, fd, name.c_str(), info);
    return S_ISDIR(info.st_mode);
  }

  // Lists a leased folder onto the stack.
  void Push(std::vector<Frame>* stack, FolderRef folder, int fd) {
    Frame frame{std::move(folder), fd, {}, 0};
    const int error = ListFolder(fd, settings_.Stop, &frame.Entries);
    if (error != 0) visitor_.Unreadable(frame.Folder->Path(), kCannotList, error);
    stack->push_back(std::move(frame));
  }

  // Opens a subfolder relative to its parent, leased, or gives null: it is
  // no folder any more, cannot be opened (reported), or is not to be entered.
  FolderRef Enter(const FolderRef& parent, int parentFd, std::string name, int* fd) {
    *fd = openat(parentFd, name.c_str(), kFolderOpenFlags);
    struct stat info;
    if (*fd < 0 || fstat(*fd, &info) != 0) {
      const int error = errno;
      // Gone, or something else than a folder in its place: a link or a file.
      if (*fd >= 0 || (error != ENOENT && error != ENOTDIR && error != ELOOP)) {
        visitor_.Unreadable(parent->EntryPath(name), kCannotList, error);
      }
      if (*fd >= 0) close(*fd);
      return nullptr;
    }
    if (!Admits(*fd, info, parent->Device())) {
      close(*fd);
      return nullptr;
    }
    return pool_.Adopt(parent, std::move(name), info, *fd);
  }

  bool Admits(int fd, const struct stat& info, dev_t parentDevice) {
    if (settings_.OneFileSystem && info.st_dev != rootDevice_) return false;
    if (IsExcluded(settings_.Excluded, info)) return false;
    // Only a mount point can begin another file system.
    if (info.st_dev != parentDevice) {
      struct statfs system;
      if (fstatfs(fd, &system) == 0 && IsKernelPseudoFileSystem(static_cast<uint64_t>(system.f_type))) {
        visitor_.MountPassedOver();
        return false;
      }
    }
    return true;
  }

  const WalkSettings& settings_;
  WalkVisitor& visitor_;
  const dev_t rootDevice_;
  // Before the jobs and frames that hold its folders: it outlives them.
  FolderPool pool_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  int idle_ = 0;
  int busy_ = 0;
  std::atomic<int> hunger_{0};
};

}  // namespace

OpenedTarget OpenTarget(const std::string& path) {
  OpenedTarget target;
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed == "/") {
    const int fd = open("/", kFolderOpenFlags);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
      target.Problem = std::strerror(errno);
      if (fd >= 0) close(fd);
      return target;
    }
    target.Folder = std::make_shared<const OpenFolder>(fd, "/", info);
    return target;
  }

  // The folder that holds the last part is reached as the user wrote it;
  // the last part itself is never followed.
  const size_t slash = trimmed.rfind('/');
  const std::string parentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : trimmed.substr(0, slash);
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  const int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (parent < 0 || fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    target.Problem = std::strerror(errno);
    if (parent >= 0) close(parent);
    return target;
  }
  if (S_ISREG(info.st_mode)) {
    struct stat parentInfo {};
    fstat(parent, &parentInfo);
    const std::string prefix = slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
    target.Folder = std::make_shared<const OpenFolder>(parent, prefix, parentInfo);
    target.FileName = name;
    target.FileInfo = info;
    return target;
  }
  if (S_ISDIR(info.st_mode)) {
    const int fd = openat(parent, name.c_str(), kFolderOpenFlags);
    struct stat folderInfo;
    if (fd < 0 || fstat(fd, &folderInfo) != 0) {
      target.Problem = std::strerror(errno);
      if (fd >= 0) close(fd);
    } else {
      target.Folder = std::make_shared<const OpenFolder>(fd, trimmed + "/", folderInfo);
    }
  } else {
    target.Problem = S_ISLNK(info.st_mode) ? "symbolic link, not followed" : "not a regular file or folder, not opened";
  }
  close(parent);
  return target;
}

void WalkTree(const FolderRef& root, const WalkSettings& settings, WalkVisitor& visitor) {
  // A descriptor of the walk's own: a listing reads on from where the last
  // one through the same descriptor stopped, and a start kept open (the
  // watch's roots) is walked again and again.
  const int fd = openat(root->StartFd(), ".", kFolderOpenFlags);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    visitor.Unreadable(root->Path(), kCannotList, error);
    return;
  }
  // Its own start from here on: closed when the walk lets go of it.
  const FolderRef start = std::make_shared<const OpenFolder>(fd, root->Name(), info);
  if (IsExcluded(settings.Excluded, info)) return;
  TreeWalk(settings, visitor, start->Device()).Run(start);
}
