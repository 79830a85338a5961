// The scan's options mean the same under --watch: --dry-run removes nothing
// and lists what it found, --exclude keeps a folder out, --json writes an
// object per file, --mail looks into a message delivered into a maildir
// (written in tmp/, then renamed into new/) and --quarantine moves it, and
// --archives looks into an archive beside the copies, which keep their order.
// A message left in a folder that only looks like a maildir's tmp/ is looked
// into once its grace time has passed. A copy never waits behind the look
// into a big mailbox that landed before it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "watch_fixture.h"

namespace {

using namespace scanner;

TEST_F(WatchTest, ADryRunListsAndKeepsAndAnExcludedFolderIsPassedOver) {
  Folder("kept");
  ASSERT_TRUE(StartWatch({"--dry-run", "--exclude", tree + "/kept", "-l", LogPath(), tree}));
  File("kept/w.exe", fixture::InfectedProgram("MZ", 1));
  File("w.exe", fixture::InfectedProgram("MZ", 2));
  const std::string line = tree + "/w.exe    FOUND\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == line; })) << Out();
  EXPECT_EQ(StopWatch(SIGINT), 0) << Err();
  EXPECT_TRUE(Exists(tree + "/w.exe"));
  EXPECT_TRUE(Exists(tree + "/kept/w.exe"));
  EXPECT_EQ(LogLinesInOrder(1, 0, true), std::vector<std::string>{line});
}

TEST_F(WatchTest, JsonGivesAnObjectPerFileAndASummary) {
  ASSERT_TRUE(StartWatch({"--json", tree}));
  File("w.ini", fixture::InfectedScript());
  const std::string object = "{\"type\":\"file\",\"path\":\"" + tree +
                             "/w.ini\",\"outcome\":\"DELETED\",\"detection\":\"infected Tarvix(mIRC)\"}\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == object; })) << Out();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  const std::string out = Out();
  ASSERT_EQ(out.compare(0, object.size(), object), 0) << out;
  EXPECT_NE(out.find("{\"type\":\"summary\",", object.size()), std::string::npos) << out;
  EXPECT_NE(out.find("\"infected\":1,\"removed\":1,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"interrupted\":false,\"exit_status\":0}\n"), std::string::npos) << out;
}

TEST_F(WatchTest, AMessageDeliveredIntoAMaildirIsLookedIntoAndQuarantined) {
  for (const char* folder : {"Maildir", "Maildir/tmp", "Maildir/new", "Maildir/cur"}) Folder(folder);
  const std::string quarantine = base + "/quarantine";
  ASSERT_EQ(mkdir(quarantine.c_str(), 0700), 0);
  ASSERT_TRUE(StartWatch({"--mail", "--quarantine", quarantine, "-l", LogPath(), tree}));
  // As a delivery agent does it: written in tmp/, then renamed into new/.
  File("Maildir/tmp/1.host", InfectedMessage());
  ASSERT_EQ(rename((tree + "/Maildir/tmp/1.host").c_str(), (tree + "/Maildir/new/1.host").c_str()), 0);
  WaitGone(tree + "/Maildir/new/1.host");
  const std::string line =
      tree + "/Maildir/new/1.host (message <m1@example.org>, attachment setup.exe)    QUARANTINED\n";
  EXPECT_TRUE(WaitFor([&] { return Out() == line; })) << Out() << Err();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
  EXPECT_EQ(LogLinesInOrder(1, 0), std::vector<std::string>{line});
}

// A tar archive (ustar) of one file.
std::string TarOf(const std::string& name, const std::string& bytes) {
  std::string header(512, '\0');
  auto field = [&header](size_t at, const std::string& text) { header.replace(at, text.size(), text); };
  char number[16];
  field(0, name);
  field(100, "0000644");
  field(108, "0000000");
  field(116, "0000000");
  std::snprintf(number, sizeof number, "%011o", static_cast<unsigned>(bytes.size()));
  field(124, number);
  field(136, "00000000000");
  field(148, "        ");
  field(156, "0");
  field(257, std::string("ustar\0"
                         "00",
                         8));
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<unsigned char>(c);
  std::snprintf(number, sizeof number, "%06o", sum);
  field(148, std::string(number, 7));
  std::string data = bytes;
  data.resize((bytes.size() + 511) / 512 * 512, '\0');
  return header + data + std::string(1024, '\0');
}

TEST_F(WatchTest, AFileLeftInAFolderThatLooksLikeAMaildirsTmpIsLookedIntoAfterAGraceTime) {
  for (const char* folder : {"fake", "fake/tmp", "fake/new", "fake/cur", "plain"}) Folder(folder);
  const std::string quarantine = base + "/quarantine";
  ASSERT_EQ(mkdir(quarantine.c_str(), 0700), 0);
  ASSERT_TRUE(StartWatch({"--mail", "--quarantine", quarantine, "-l", LogPath(), tree}));
  const auto written = std::chrono::steady_clock::now();
  File("fake/tmp/1.host", InfectedMessage());
  // Left to its delivery agent for now: a copy written after it elsewhere
  // is looked into at once.
  File("plain/2.eml", InfectedMessage("m2@example.org"));
  WaitGone(tree + "/plain/2.eml");
  EXPECT_TRUE(Exists(tree + "/fake/tmp/1.host"));
  // Never delivered: looked into a minute after its last write.
  EXPECT_TRUE(WaitFor([&] { return !Exists(tree + "/fake/tmp/1.host"); }, 150)) << Err();
  EXPECT_GE(std::chrono::steady_clock::now() - written, std::chrono::seconds(59));
  const std::string line = tree + "/fake/tmp/1.host (message <m1@example.org>, attachment setup.exe)    QUARANTINED\n";
  EXPECT_TRUE(WaitFor([&] { return Out().find(line) != std::string::npos; })) << Out();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

TEST_F(WatchTest, ACopyIsNeverStuckBehindTheLookIntoABigMailbox) {
  ASSERT_TRUE(StartWatch({"--mail", "-l", LogPath(), tree}));
  std::string box;
  while (box.size() < (size_t{24} << 20)) box += MboxMessage(CleanMessage("c@example.org", 4000));
  box += MboxMessage(InfectedMessage());
  // Both land while the watcher is held: the mailbox first.
  ASSERT_TRUE(Signal(SIGSTOP));
  File("box", box);
  File("copy.exe", fixture::InfectedProgram());
  ASSERT_TRUE(Signal(SIGCONT));
  WaitGone(tree + "/copy.exe");
  const std::string found = tree + "/box (message ";
  EXPECT_TRUE(WaitFor([&] { return Out().find(found) != std::string::npos; }, 120)) << Out() << Err();
  // The copy was removed while the mailbox was being read.
  EXPECT_EQ(Out().find(tree + "/copy.exe    DELETED\n"), 0u) << Out();
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

TEST_F(WatchTest, AnArchiveIsLookedIntoBesideTheCopiesWhichKeepTheirOrder) {
  const std::string quarantine = base + "/quarantine";
  ASSERT_EQ(mkdir(quarantine.c_str(), 0700), 0);
  ASSERT_TRUE(StartWatch({"--archives", "--quarantine", quarantine, "-l", LogPath(), tree}));
  // Copies ahead of it, their events read at once with the archive's, keep
  // the removals busy, each waiting for its log line to reach the disk: the
  // archive is looked into on a worker of its own, and the copies, before it
  // and after it, are removed in the order they landed.
  ASSERT_TRUE(Signal(SIGSTOP));
  std::string removals;
  for (uint32_t i = 1; i <= 30; ++i) {
    const std::string name = "copy" + std::to_string(i) + ".exe";
    File(name, fixture::InfectedProgram("MZ", i));
    removals += tree + "/" + name + "    DELETED\n";
  }
  File("files.dat", TarOf("setup.exe", fixture::InfectedProgram("MZ", 99)));
  File("last.ini", fixture::InfectedScript());
  removals += tree + "/last.ini    DELETED\n";
  const std::string archive = tree + "/files.dat (entry setup.exe)    QUARANTINED\n";
  ASSERT_TRUE(Signal(SIGCONT));
  EXPECT_TRUE(WaitFor([&] { return Out().size() >= removals.size() + archive.size(); })) << Out() << Err();
  std::string out = Out();
  const size_t at = out.find(archive);
  ASSERT_NE(at, std::string::npos) << out;
  out.erase(at, archive.size());
  EXPECT_EQ(out, removals);
  EXPECT_EQ(StopWatch(SIGTERM), 0) << Err();
}

}  // namespace
