// A start kept open and walked again (as the watch walks its roots after
// each overflow) is listed whole every time: a listing through the kept
// descriptor would begin where the last one ended, and see nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>

#include "walk/tree_walk.h"

namespace {

// The paths of the files a walk meets.
class SeenFiles : public WalkVisitor {
 public:
  void File(const OpenFolder& folder, int, const char* name, const struct stat&) override {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.insert(folder.EntryPath(name));
  }
  void Unreadable(const std::string& path, const char* what, int) override { ADD_FAILURE() << path << ": " << what; }
  void MountPassedOver() override {}

  std::set<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(seen_);
  }

 private:
  std::mutex lock_;
  std::set<std::string> seen_;
};

TEST(WalkTree, AStartWalkedAgainIsListedFromItsBeginning) {
  char made[] = "/tmp/tarvix-walk-again.XXXXXX";
  ASSERT_NE(mkdtemp(made), nullptr);
  const std::string root = made;
  ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
  for (const std::string& name : {root + "/a", root + "/sub/b"}) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  const OpenedTarget target = OpenTarget(root);
  ASSERT_EQ(target.Problem, "");
  const std::set<std::string> all{root + "/a", root + "/sub/b"};
  // One worker and many: every walk of the same open start finds it all.
  for (const int jobs : {1, 4}) {
    WalkSettings settings;
    settings.Jobs = jobs;
    for (int walk = 1; walk <= 3; ++walk) {
      SeenFiles seen;
      WalkTree(target.Folder, settings, seen);
      EXPECT_EQ(seen.Take(), all) << jobs << " jobs, walk " << walk;
    }
  }
  unlink((root + "/sub/b").c_str());
  rmdir((root + "/sub").c_str());
  unlink((root + "/a").c_str());
  rmdir(root.c_str());
}

}  // namespace
