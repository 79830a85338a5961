// A watch that cannot watch says why and ends with status 2 at the start,
// never runs blind: a PATH that is missing, that is no folder, whose file
// system gives no handles, or a user other than root.
#include <string>
#include <vector>

#include "watch_fixture.h"

namespace {

using namespace scanner;

struct StartCase {
  const char* what;
  std::string path;
  std::string reason;
  uid_t user;
};

TEST_F(WatchTest, APathThatCannotBeWatchedStopsTheStartWithStatus2) {
  File("file.exe", "MZ");
  const StartCase cases[] = {
      {"a missing path", tree + "/missing", "No such file or directory", 0},
      {"a file", tree + "/file.exe", "not a folder", 0},
      {"a file system without handles", "/proc", "its file system gives no file handles", 0},
      // A folder that anybody may enter.
      {"a user who is not root", "/", "opening folders by handle needs root (CAP_DAC_READ_SEARCH)", 65534},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    runAsUser = c.user;
    EXPECT_EQ(WatchThatEnds({"-l", LogPath(), c.path}), 2);
    EXPECT_EQ(Err(), "tarvix-scan: --watch " + c.path + ": " + c.reason + "\n");
    EXPECT_EQ(Out(), "");
  }
}

TEST_F(WatchTest, OptionsThatMeanNothingToAWatchAreRefused) {
  // Standard input is no tree to watch; a watch of nothing watches nothing.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--stdin"}, {}}) {
    EXPECT_EQ(WatchThatEnds(args), 2);
    EXPECT_NE(Err(), "");
  }
}

}  // namespace
