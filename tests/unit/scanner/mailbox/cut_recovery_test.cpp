// A cut carried out from its journal on every state a crash can leave the
// mailbox in (the new bytes in any order, mail appended since) and on states
// it cannot explain; and the journal's own form: whole, or refused.
#include "mailbox/cut_recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mailbox/cut_journal.h"
#include "walk/byte_range.h"

namespace {

std::string Pattern(size_t size, int seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return text;
}

void Write(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string Read(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "(missing)";
  struct stat info;
  fstat(fd, &info);
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  EXPECT_EQ(ReadUpTo(fd, &bytes[0], bytes.size(), 0), info.st_size);
  close(fd);
  return bytes;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A mailbox of kept runs around two cut messages, the kept runs long enough
// to take several blocks to move, and a quarantine holding the two copies.
class CutRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tarvix-cut.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    quarantineFolder_ = folder_ + "/q";
    ASSERT_EQ(mkdir(quarantineFolder_.c_str(), 0700), 0);
    std::string problem;
    quarantine_ = std::make_unique<Quarantine>();
    QuarantineLimits roomy;
    roomy.LeastFree = 0;  // the test's own file system may be fuller than the default floor
    ASSERT_TRUE(quarantine_->Open(quarantineFolder_, roomy, &problem)) << problem;
    const std::string kept[] = {Pattern(100, 1), Pattern(200000, 2), Pattern(70000, 3)};
    cut_ = {Pattern(5000, 4), Pattern(3000, 5)};
    old_ = kept[0] + cut_[0] + kept[1] + cut_[1] + kept[2];
    new_ = kept[0] + kept[1] + kept[2];
    box_ = folder_ + "/inbox";
    Write(box_, old_);
    Write(quarantineFolder_ + "/1-inbox-message-2.eml", cut_[0]);
    Write(quarantineFolder_ + "/2-inbox-message-4.eml", cut_[1]);
  }

  void TearDown() override {
    quarantine_.reset();
    const std::string remove = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(remove.c_str()), 0);
  }

  // Puts the committed journal of the cut in force for the mailbox as it is now.
  void Commit() {
    struct stat info;
    ASSERT_EQ(stat(box_.c_str(), &info), 0);
    journal_.Committed = true;
    journal_.Device = info.st_dev;
    journal_.Inode = info.st_ino;
    journal_.Owner = info.st_uid;
    journal_.Folder = folder_;
    struct stat folder;
    ASSERT_EQ(stat(folder_.c_str(), &folder), 0);
    journal_.FolderDevice = folder.st_dev;
    journal_.FolderInode = folder.st_ino;
    journal_.Name = "inbox";
    journal_.Size = static_cast<off_t>(old_.size());
    journal_.Parts = {{100, 5100, "1-inbox-message-2.eml"}, {205100, 208100, "2-inbox-message-4.eml"}};
    const std::string data = new_.substr(100);
    std::string why;
    ASSERT_TRUE(WriteJournal(
        quarantine_->Fd(), journal_,
        [&data](int out) { return write(out, data.data(), data.size()) == static_cast<ssize_t>(data.size()); }, &why))
        << why;
    journalPath_ = quarantineFolder_ + "/" + JournalName(info.st_dev, info.st_ino);
  }

  // A fresh mailbox and quarantine for the next case of a table.
  void Afresh() {
    TearDown();
    SetUp();
  }

  Recovery Recover(std::string* why) {
    const int box = open(box_.c_str(), O_RDWR);
    EXPECT_GE(box, 0);
    const Recovery done = RecoverCutOf(*quarantine_, box, why);
    close(box);
    return done;
  }

  std::string folder_, quarantineFolder_, box_, journalPath_;
  std::unique_ptr<Quarantine> quarantine_;
  CutJournal journal_;
  std::vector<std::string> cut_;
  std::string old_, new_;
};

// Each state a crash can leave: the cut finished, or, with mail appended
// since, undone (the old bytes back, the mail kept, the copies gone); and
// each such state cut short by a program that takes no locks, down to the
// first change: the new bytes all there finish it, else the bytes it lost
// are written back.
TEST_F(CutRecoveryTest, FinishesOrUndoesEveryStateACrashLeaves) {
  struct Case {
    const char* state;
    std::string box;
    Recovery done;
    std::string after;
  };
  const size_t newSize = new_.size();
  std::string everyOther = old_;
  for (size_t at = 100; at < newSize; at += 2 * 65536)
    everyOther.replace(at, std::min<size_t>(65536, newSize - at), new_.substr(at, 65536));
  const std::string firstBlock = old_.substr(0, 100) + new_.substr(100, 65536) + old_.substr(100 + 65536);
  const std::string notCut = new_ + old_.substr(newSize);
  const std::string mail = "From late@example.org Sat Dec 12 10:00:00 2026\n\nlate\n\n";
  const Case cases[] = {
      {"as it was", old_, Recovery::Finished, new_},
      {"the first block new", firstBlock, Recovery::Finished, new_},
      {"every other block new (the disk kept writes in any order)", everyOther, Recovery::Finished, new_},
      {"the new bytes in, not cut to size", notCut, Recovery::Finished, new_},
      {"done", new_, Recovery::Finished, new_},
      {"done, mail appended", new_ + mail, Recovery::Finished, new_ + mail},
      {"as it was, mail appended", old_ + mail, Recovery::Undone, old_ + mail},
      {"half new, mail appended", everyOther + mail, Recovery::Undone, old_ + mail},
      {"not cut to size, mail appended", notCut + mail, Recovery::Undone, old_ + mail},
      {"as it was, shortened", old_.substr(0, 150000), Recovery::Undone, old_},
      {"as it was, shortened to the first change", old_.substr(0, 100), Recovery::Undone, old_},
      {"the first block new, shortened", firstBlock.substr(0, 70000), Recovery::Undone, old_},
      {"every other block new, shortened", everyOther.substr(0, 200000), Recovery::Undone, old_},
      {"shorter than after the cut", new_.substr(0, newSize - 10), Recovery::Undone, old_},
      {"not cut to size, shortened to past the new end", notCut.substr(0, newSize + 1000), Recovery::Finished, new_},
  };
  for (const Case& c : cases) {
    Afresh();
    Write(box_, c.box);
    Commit();
    std::string why;
    EXPECT_EQ(Recover(&why), c.done) << c.state << ": " << why;
    EXPECT_TRUE(Read(box_) == c.after) << c.state;
    const bool shortened = c.box.size() < old_.size() && c.done == Recovery::Undone;
    EXPECT_EQ(why.find("shortened while its cut was under way") != std::string::npos, shortened) << c.state << why;
    EXPECT_FALSE(Exists(journalPath_)) << c.state;
    const bool copies = c.done == Recovery::Finished;
    EXPECT_EQ(Exists(quarantineFolder_ + "/1-inbox-message-2.eml"), copies) << c.state;
    EXPECT_EQ(Exists(quarantineFolder_ + "/2-inbox-message-4.eml"), copies) << c.state;
  }
}

// What the journal cannot explain is left as it is; the journal is set
// aside whole, out of the next run's way, and the copies are kept.
TEST_F(CutRecoveryTest, SetsAsideWhatItCannotExplain) {
  struct Case {
    const char* state;
    std::string box;
    bool withoutACopy;
  };
  std::string otherByte = old_;
  otherByte[150000] = '#';
  std::string halfNew = old_;
  halfNew.replace(100, 65536, new_.substr(100, 65536));
  // Shortened while the new bytes were written, then written on past it.
  std::string hole = halfNew;
  hole.replace(70000, 30000, std::string(30000, '\0'));
  const Case cases[] = {
      {"a byte neither old nor new", otherByte, false},
      {"a hole where it was shortened and written on", hole, false},
      {"shortened before the first change", old_.substr(0, 99), false},
      {"another mailbox", "From a@b Sat Dec 12 10:00:00 2026\n\nhi\n\n", false},
      {"half new, a copy gone", halfNew, true},
  };
  for (const Case& c : cases) {
    Afresh();
    Write(box_, c.box);
    if (c.withoutACopy) unlink((quarantineFolder_ + "/2-inbox-message-4.eml").c_str());
    Commit();
    const std::string journal = Read(journalPath_);
    std::string why;
    EXPECT_EQ(Recover(&why), Recovery::SetAside) << c.state << ": " << why;
    const std::string aside = JournalName(journal_.Device, journal_.Inode).substr(1) + ".set-aside-1";
    EXPECT_NE(why.find("cannot explain"), std::string::npos) << c.state << ": " << why;
    EXPECT_NE(why.find("set aside in the quarantine as " + aside + " (from its byte " +
                       std::to_string(journal.size() - (new_.size() - 100)) + " on, the mailbox's bytes from byte 100"),
              std::string::npos)
        << c.state << ": " << why;
    EXPECT_TRUE(Read(box_) == c.box) << c.state;
    EXPECT_FALSE(Exists(journalPath_)) << c.state;
    EXPECT_TRUE(Read(quarantineFolder_ + "/" + aside) == journal) << c.state;
    EXPECT_TRUE(Read(quarantineFolder_ + "/1-inbox-message-2.eml") == cut_[0]) << c.state;
    // Out of the way: the next run has nothing to carry out.
    EXPECT_EQ(Recover(&why), Recovery::None) << c.state;
  }
}

// A second journal set aside for the same mailbox keeps the first.
TEST_F(CutRecoveryTest, SetsAsideUnderANameOfItsOwn) {
  Write(box_, "not a mailbox");
  for (const char* aside : {".set-aside-1", ".set-aside-2"}) {
    Commit();
    std::string why;
    EXPECT_EQ(Recover(&why), Recovery::SetAside) << why;
    EXPECT_TRUE(Exists(quarantineFolder_ + "/" + JournalName(journal_.Device, journal_.Inode).substr(1) + aside));
  }
}

// Without a journal (or once another run removed it) nothing is done.
TEST_F(CutRecoveryTest, DoesNothingWithoutAJournal) {
  std::string why;
  EXPECT_EQ(Recover(&why), Recovery::None) << why;
  EXPECT_TRUE(Read(box_) == old_);
  EXPECT_TRUE(Exists(quarantineFolder_ + "/1-inbox-message-2.eml"));
}

// A journal that is not whole (torn, altered, cut short) is not read.
TEST_F(CutRecoveryTest, RefusesAJournalThatIsNotWhole) {
  Commit();
  const std::string whole = Read(journalPath_);
  CutJournal read;
  int fd = -1;
  std::string why;
  ASSERT_TRUE(ReadJournal(quarantine_->Fd(), JournalName(journal_.Device, journal_.Inode), &read, &fd, &why)) << why;
  close(fd);
  EXPECT_EQ(read.Folder, folder_);
  EXPECT_EQ(read.FolderDevice, journal_.FolderDevice);
  EXPECT_EQ(read.FolderInode, journal_.FolderInode);
  EXPECT_EQ(read.Size, journal_.Size);
  ASSERT_EQ(read.Parts.size(), 2u);
  EXPECT_EQ(read.Parts[1].Copy, "2-inbox-message-4.eml");
  EXPECT_EQ(whole.substr(static_cast<size_t>(read.DataAt)), new_.substr(100));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string altered = whole;
  altered[40] ^= 1;
  std::string magic = whole;
  magic[0] = 'X';
  const Case cases[] = {
      {"a header byte altered", altered},
      {"another magic", magic},
      {"cut short in its data", whole.substr(0, whole.size() - 1)},
      {"cut short in its header", whole.substr(0, 30)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    Write(journalPath_, c.bytes);
    EXPECT_FALSE(ReadJournal(quarantine_->Fd(), JournalName(journal_.Device, journal_.Inode), &read, &fd, &why))
        << c.what;
    close(fd);
    EXPECT_EQ(why, "the cut's journal is not whole") << c.what;
    const std::string before = Read(box_);
    EXPECT_EQ(Recover(&why), Recovery::Left) << c.what;
    EXPECT_TRUE(Read(box_) == before) << c.what;
  }
  // One of the form that did not record the mailbox's folder is never carried out.
  std::string earlier = whole;
  earlier[7] = '1';
  Write(journalPath_, earlier);
  EXPECT_FALSE(ReadJournal(quarantine_->Fd(), JournalName(journal_.Device, journal_.Inode), &read, &fd, &why));
  close(fd);
  EXPECT_EQ(why, "the cut's journal is of an earlier version, which did not record its mailbox's folder");
  EXPECT_EQ(Recover(&why), Recovery::Left);
  EXPECT_TRUE(Exists(journalPath_));
}

TEST(JournalName, TellsJournalsInForce) {
  EXPECT_EQ(JournalName(65024, 1234), ".mbox-journal-65024-1234");
  EXPECT_TRUE(IsJournalName(".mbox-journal-65024-1234"));
  EXPECT_FALSE(IsJournalName(".mbox-journal-65024-1234.new"));
  EXPECT_FALSE(IsJournalName("1-inbox-message-2.eml"));
  EXPECT_FALSE(IsJournalName(".mbox-journal"));
}

}  // namespace
