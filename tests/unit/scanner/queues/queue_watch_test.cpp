// The watch passes over the files of a mail system's queue, which its queue
// manager moves and removes at any moment: a Postfix queue file with the
// worm's message written into deferred/ is neither looked into nor acted
// on (postsuper, here a stand-in on PATH that writes down each call, is
// never run), while a message written after it elsewhere in the tree is.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "postfix_file.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

TEST_F(WatchTest, PassesOverTheFilesOfAMailSystemsQueue) {
  const std::string calls = outside + "/calls.log";
  Folder("bin");
  File("bin/postsuper", "#!/bin/sh\necho \"postsuper $*\" >>" + calls + "\necho \"postsuper: $2: removed\" >&2\n");
  ASSERT_EQ(chmod((tree + "/bin/postsuper").c_str(), 0755), 0);
  const std::string path = std::string(getenv("PATH"));
  ASSERT_EQ(setenv("PATH", (tree + "/bin:" + path).c_str(), 1), 0);
  Folder("quarantine");
  ASSERT_EQ(chmod((tree + "/quarantine").c_str(), 0700), 0);
  Folder("postfix");
  Folder("postfix/deferred");
  Folder("postfix/deferred/C");
  Folder("maildir");
  const bool started =
      StartWatch({"--mail", "--quarantine", tree + "/quarantine", tree + "/postfix", tree + "/maildir"});
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started);
  File("postfix/deferred/C/C1ABC0DE12", queues_test::QueuedMessageFile(InfectedMessage("queued@example.org")));
  // Looked into after the queue file, on the same thread.
  File("maildir/m1", InfectedMessage("delivered@example.org"));
  ASSERT_TRUE(WaitGone(tree + "/maildir/m1"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(StopWatch(), 0);
  EXPECT_TRUE(Exists(tree + "/postfix/deferred/C/C1ABC0DE12"));
  EXPECT_FALSE(Exists(calls)) << ReadWhole(calls);
  EXPECT_EQ(Out().find("C1ABC0DE12"), std::string::npos) << Out();
  EXPECT_NE(Out().find("delivered@example.org"), std::string::npos) << Out();
}

}  // namespace
