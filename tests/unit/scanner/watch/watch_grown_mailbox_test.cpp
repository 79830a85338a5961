// An mbox that only grew since its last clean check is read from its last
// message on; every other change has it read whole: a rewrite that shifts
// bytes (a flag written into a header, a message deleted, mail sorted), one
// at the same size, a new file by the same name, and a find in what it
// gained (whose place must be the mailbox's own). A part that could not be
// read is not read again at each delivery. The judgement here is a stand-in
// that counts the bytes it is given, finds "WORM" in them and cannot read
// "TOO BIG".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "watch/grown_mailboxes.h"

namespace {

std::string Message(int number, const std::string& body = "hello") {
  return "From a@example.org Sat Jan  1 00:00:00 2022\nSubject: " + std::to_string(number) + "\n\n" + body + "\n\n";
}

class GrownMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tarvix-grown.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/box";
  }
  void TearDown() override {
    unlink(path_.c_str());
    unlink((path_ + ".new").c_str());
    rmdir(folder_.c_str());
  }

 public:
  void Write(const std::string& bytes) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  void Append(const std::string& bytes) {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // Writes `bytes` as a new file and renames it over the mailbox.
  void Replace(const std::string& bytes) {
    const std::string fresh = path_ + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    ASSERT_EQ(rename(fresh.c_str(), path_.c_str()), 0);
  }

  // Reads the mailbox as the watch does: how many bytes the judgement was
  // given, and whether it found something.
  std::pair<off_t, bool> Read() {
    const int fd = open(path_.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    struct stat info;
    EXPECT_EQ(fstat(fd, &info), 0);
    const ContainerReport report = mailboxes_.Read(fd, info);
    close(fd);
    const off_t judged = judged_;
    judged_ = 0;
    return {judged, !report.Finds.empty()};
  }

  std::string folder_;
  std::string path_;
  off_t judged_ = 0;
  int failures_ = 0;  // parts the stand-in could not read, in all
  GrownMailboxes mailboxes_{[this](int fd) {
    struct stat info;
    fstat(fd, &info);
    judged_ += info.st_size;
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    EXPECT_EQ(pread(fd, &bytes[0], bytes.size(), 0), info.st_size);
    ContainerReport report;
    if (bytes.find("WORM") != std::string::npos) report.Finds.push_back({});
    for (size_t at = bytes.find("TOO BIG"); at != std::string::npos; at = bytes.find("TOO BIG", at + 1)) {
      report.Failures.push_back({});
      ++failures_;
    }
    return report;
  }};
};

TEST_F(GrownMailboxTest, WhatOnlyGrewIsReadFromItsLastMessageOn) {
  // Far more than the window before the resume point.
  std::string box;
  for (int i = 1; i <= 3000; ++i) box += Message(i, std::string(60, 'x'));
  Write(box);
  EXPECT_EQ(Read(), std::make_pair(static_cast<off_t>(box.size()), false));
  const std::string last = Message(3000, std::string(60, 'x'));
  for (int i = 0; i < 3; ++i) {
    const std::string delivered = Message(4000 + i);
    Append(delivered);
    // The message that was last, read again, and the new one.
    EXPECT_EQ(Read(), std::make_pair(
                          static_cast<off_t>((i == 0 ? last : Message(4000 + i - 1)).size() + delivered.size()), false))
        << i;
  }
  // A find in what it gained: then read whole, for the find's place.
  Append(Message(5000, "WORM"));
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  const off_t whole = info.st_size;
  const auto tail = static_cast<off_t>(Message(4002).size() + Message(5000, "WORM").size());
  EXPECT_EQ(Read(), std::make_pair(tail + whole, true));
  // Not clean: the next delivery has it read whole again.
  Append(Message(5001));
  EXPECT_EQ(Read().first, whole + static_cast<off_t>(Message(5001).size()));
}

TEST_F(GrownMailboxTest, APartItCouldNotReadIsSaidOnceNotReadAgainAtEachDelivery) {
  const std::string box = Message(1, "TOO BIG") + Message(2);
  Write(box);
  const auto [judged, found] = Read();
  EXPECT_EQ(judged, static_cast<off_t>(box.size()));
  EXPECT_EQ(failures_, 1);
  Append(Message(3));
  EXPECT_EQ(Read().first, static_cast<off_t>(Message(2).size() + Message(3).size()));
  EXPECT_EQ(failures_, 1);
  // A part it cannot read in what it gained: read whole, to say where.
  Append(Message(4, "TOO BIG"));
  EXPECT_EQ(Read().first, static_cast<off_t>(Message(3).size() + Message(4, "TOO BIG").size() + box.size() +
                                             Message(3).size() + Message(4, "TOO BIG").size()));
}

struct RewriteCase {
  const char* what;
  // The mailbox of `messages`, changed as a mail program changes it.
  std::function<void(GrownMailboxTest&, std::string& box)> change;
};

TEST_F(GrownMailboxTest, EveryRewriteAMailProgramMakesHasItReadWhole) {
  auto mailbox = [] {
    std::string box;
    for (int i = 1; i <= 2000; ++i) box += Message(i, std::string(60, 'x'));
    return box;
  };
  const RewriteCase cases[] = {
      {"a flag written into the first message's header, and a delivery",
       [](GrownMailboxTest& t, std::string& box) {
         box.insert(box.find("\n\n") + 1, "Status: RO\n");
         box += Message(9000);
         t.Write(box);
       }},
      {"the first message deleted in place, and two deliveries",
       [](GrownMailboxTest& t, std::string& box) {
         box.erase(0, Message(1, std::string(60, 'x')).size());
         box += Message(9000) + Message(9001, std::string(200, 'y'));
         t.Write(box);
       }},
      {"a worm written over the first message's body, at the same size",
       [](GrownMailboxTest& t, std::string& box) {
         box.replace(box.find("xxxx"), 4, "WORM");
         t.Write(box);
       }},
      {"a new mailbox renamed over it, larger",
       [](GrownMailboxTest& t, std::string& box) {
         box = Message(0, "WORM") + box;
         t.Replace(box);
       }},
      {"the message before the new one's start rewritten, and a delivery",
       [](GrownMailboxTest& t, std::string& box) {
         const size_t last = box.rfind("From a@example.org");
         box.replace(last - 10, 4, "WORM");
         box += Message(9000);
         t.Write(box);
       }},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string box = mailbox();
    Write(box);
    EXPECT_EQ(Read().first, static_cast<off_t>(box.size()));
    c.change(*this, box);
    EXPECT_EQ(Read().first, static_cast<off_t>(box.size()));
  }
}

}  // namespace
