// A folder found again by its recorded path: reached only through real
// folders, never a link nor "..", and the same folder as the one recorded.
#include "walk/folder_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Builds a/b and other under a fresh temporary folder, plus two links: link, an absolute link to
// other, and a/b/up, whose relative target would be looked up inside a/b.
class FolderPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tarvix-folder-path.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    top_ = folder;
    ASSERT_EQ(mkdir((top_ + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((top_ + "/a/b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((top_ + "/other").c_str(), 0700), 0);
    ASSERT_EQ(symlink((top_ + "/other").c_str(), (top_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink("other", (top_ + "/a/b/up").c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + top_ + "'").c_str()), 0); }

  std::string top_;
};

// stat follows the path, so a matching device and inode show that the descriptor is the folder the
// path names.
bool SameFolder(int fd, const std::string& path) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

TEST_F(FolderPathTest, OpensTheRecordedPathOfAnOpenFolder) {
  const int opened = open((top_ + "/a/b").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(opened, 0);
  std::string path, why;
  // FolderPath gives back the path of an open folder, expected here to be its absolute path under
  // the temporary folder.
  ASSERT_TRUE(FolderPath(opened, &path));
  close(opened);
  EXPECT_EQ(path, top_ + "/a/b");
  // Doubled and trailing slashes and the root itself are accepted, unlike the "." and ".."
  // components refused below.
  for (const std::string& way : {path, top_ + "//a/b/", std::string("/")}) {
    const int fd = OpenFolderPath(way, &why);
    ASSERT_GE(fd, 0) << way << ": " << why;
    EXPECT_TRUE(SameFolder(fd, way)) << way;
    close(fd);
  }
}

TEST_F(FolderPathTest, NeverFollowsALinkNorGoesUp) {
  struct Case {
    std::string path;
    std::string why;
  };
  // A link is refused even with a trailing slash or midway, and the reason names the path up to
  // the link; a missing folder gives the system's error text, and a relative path is refused
  // outright.
  const Case cases[] = {
      {top_ + "/link", "a symbolic link on the way (" + top_ + "/link), not followed"},
      {top_ + "/link/", "a symbolic link on the way (" + top_ + "/link), not followed"},
      {top_ + "/a/b/up/x", "a symbolic link on the way (" + top_ + "/a/b/up), not followed"},
      {top_ + "/a/../other", "\"..\" on the way, not followed"},
      {top_ + "/a/./b", "\".\" on the way, not followed"},
      {top_ + "/missing", "No such file or directory"},
      {"a/b", "not an absolute path"},
  };
  for (const Case& c : cases) {
    std::string why;
    const int fd = OpenFolderPath(c.path, &why);
    EXPECT_EQ(fd, -1) << c.path;
    // A descriptor opened by mistake is closed so that one failing case does not leak into the
    // rest.
    if (fd >= 0) close(fd);
    EXPECT_EQ(why, c.why) << c.path;
  }
}

}  // namespace
