// The readers of Postfix's queue files and Exim's spool pairs, on files the
// test makes record by record (and ones that Debian 12's Postfix 3.7 and
// Exim 4.96 wrote):
// each gives the message and envelope its records hold, or the reason it
// cannot, and never reads past what the file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "postfix_file.h"
#include "queues/exim_spool.h"
#include "queues/postfix_records.h"
#include "queues/queue_file.h"

namespace {

using queues_test::CleanupFile;
using queues_test::Record;

// A pointer record as Postfix writes one: an offset of fifteen places.
std::string Pointer(size_t offset) {
  // Spaces pad the offset on the left to fifteen characters, so 1234 becomes eleven spaces and
  // then "1234". Every pointer record therefore has the same size whatever its offset, as long as
  // the offset has no more than fifteen digits.
  const std::string digits = std::to_string(offset);
  return Record('p', std::string(15 - digits.size(), ' ') + digits);
}

// Read back, these three records give "Subject: hi\n\nhello\n". Each 'N' record is one line, and
// the empty one is the blank line that ends the header.
const std::string kLines = Record('N', "Subject: hi") + Record('N', "") + Record('N', "hello");

// An empty Why on a failing row means the row accepts any reason, as long as there is one.
struct PostfixCase {
  const char* What;
  std::string File;
  bool Read;
  std::string Message;  // when read
  std::string Why;      // when not
};

TEST(PostfixRecordsTest, ReadsTheMessageItsRecordsHoldOrSaysWhyNot) {
  const std::string longLine(5000, 'x');
  const std::string whole = CleanupFile(kLines);
  std::string lying = whole;
  // The 'C' record's data is under 128 bytes, so byte 1 is its only length byte. Overwriting it
  // keeps the file the same size but moves where the reader thinks every later record begins.
  lying[1] = static_cast<char>(0x7f);  // the size record claims 127 bytes of a shorter run
  // The empty 'M' record is two bytes: its type and a zero length. Adding 2 gives the offset of
  // the first content record, and everything before that offset is the envelope.
  const size_t content = whole.find(Record('M', "")) + 2;
  // A pointer placeholder (0) is passed; a pointer to the extracted record
  // skips what lies between.
  const std::string envelope = whole.substr(0, content);
  // The Pointer(0) here only keeps a place. It is a valid pointer record, so it has the size that
  // the real pointer appended after it will have.
  const std::string beforeJump =
      envelope + Record('N', "Subject: hi") + Record('N', "") + Pointer(0) + Record('N', "body");
  const std::string dropped = Record('N', "dropped");
  // The target is the offset just past the real pointer and the 'dropped' record. That is
  // beforeJump's size, plus one pointer's size (the same for every offset), plus dropped's size.
  // Reading goes on at the 'X' record, so "dropped" must not reach the message.
  const std::string pointing = beforeJump + Pointer(beforeJump.size() + Pointer(0).size() + dropped.size()) + dropped +
                               Record('X', "") + Record('E', "");
  // This pointer is the first content record, and its offset is that record's own offset.
  // Following it leads straight back to itself.
  const std::string loop = CleanupFile(Record('p', std::to_string(content)));
  // In the long-line case the two 'L' records carry 2048 bytes each and the closing 'N' carries
  // the last 904. Together they must join into one 5000-byte line. In the six-groups case, five
  // bytes with the high bit set and a final byte make six length bytes after the type.
  const std::vector<PostfixCase> cases = {
      {"a normal message", whole, true, "Subject: hi\n\nhello\n", ""},
      {"a long line split over continuation records",
       CleanupFile(Record('N', "Subject: long") + Record('N', "") + Record('L', longLine.substr(0, 2048)) +
                   Record('L', longLine.substr(2048, 2048)) + Record('N', longLine.substr(4096))),
       true, "Subject: long\n\n" + longLine + "\n", ""},
      {"a record cut short", whole.substr(0, whole.size() - 4), false, "", "it ends before its end record"},
      {"a record whose length runs past the end", whole.substr(0, content) + Record('N', "Subject: hi").substr(0, 5),
       false, "", "a record's length runs past the end of the file"},
      {"a length cut short", whole.substr(0, content) + std::string("N\x85", 2), false, "",
       "a record is cut short in its length"},
      {"a length of six groups", whole.substr(0, content) + std::string("N\x81\x81\x81\x81\x81\x01", 7), false, "",
       "a record's length is longer than a length can be"},
      {"a wrong length in the first record", lying, false, "", ""},
      {"a pointer followed", pointing, true, "Subject: hi\n\nbody\n", ""},
      {"a pointer loop", loop, false, "", "its pointer records go round in a loop"},
      {"a pointer back over the lines", CleanupFile(Record('N', std::string(200, 'x')) + Pointer(content)), false, "",
       "its pointer records repeat its lines"},
      {"a pointer past the end", CleanupFile(Record('p', "999999")), false, "",
       "a pointer record is no offset in the file"},
      {"a foreign record in the message", CleanupFile(Record('N', "a") + Record('R', "x@y")), false, "",
       "the message holds a record of type 'R'"},
      {"no message", Record('C', "1") + Record('E', ""), false, "", "it ends before its message"},
  };
  // Each row checks the return value first. Then it checks the exact message when read, the exact
  // reason when one is given, and otherwise only that some reason was set.
  for (const PostfixCase& one : cases) {
    QueuedMessage message;
    std::string why;
    EXPECT_EQ(ReadPostfixQueueFile(one.File, &message, &why), one.Read) << one.What << ": " << why;
    if (one.Read) {
      EXPECT_EQ(message.Bytes, one.Message) << one.What;
    } else if (!one.Why.empty()) {
      EXPECT_EQ(why, one.Why) << one.What;
    } else {
      EXPECT_FALSE(why.empty()) << one.What;
    }
  }
}

TEST(PostfixRecordsTest, KeepsTheEnvelope) {
  QueuedMessage message;
  std::string why;
  // The 'R' record comes after the 'E' end record. The expected recipients hold only the one
  // inside the envelope, so anything after the end must be ignored.
  ASSERT_TRUE(ReadPostfixQueueFile(CleanupFile(kLines) + Record('R', "late@example.org"), &message, &why)) << why;
  EXPECT_EQ(message.Sender, "ann@example.org");
  EXPECT_EQ(message.Recipients, (std::vector<std::string>{"root@mx.example.org"}));
}

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string,
// which the callers catch with ASSERT_FALSE(empty) or a failing read.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Written by Postfix 3.7 (Debian 12): `sendmail -f '' root bob@localhost`
// with local delivery deferred.
TEST(PostfixRecordsTest, ReadsAFilePostfixWrote) {
  // QUEUE_DATA names the folder that holds the recorded queue files.
  const std::string file = Slurp(std::string(QUEUE_DATA) + "/C88CAA7E003");
  ASSERT_FALSE(file.empty());
  // Only the first 4096 bytes are passed, so recognising the file must work from its head alone.
  EXPECT_TRUE(BeginsAsPostfixQueueFile(file.substr(0, 4096)));
  QueuedMessage message;
  std::string why;
  ASSERT_TRUE(ReadPostfixQueueFile(file, &message, &why)) << why;
  EXPECT_EQ(message.Bytes,
            "Received: by mx.example.org (Postfix, from userid 0)\n"
            "\tid C88CAA7E003; Sun, 13 Dec 2026 07:50:33 +0000 (UTC)\n"
            "Subject: two\n"
            "Message-Id: <20261213075033.C88CAA7E003@mx.example.org>\n"
            "Date: Sun, 13 Dec 2026 07:50:33 +0000 (UTC)\n"
            "From: MAILER-DAEMON\n\nbody\n");
  // The null sender must come back as an empty string.
  EXPECT_EQ(message.Sender, "");
  EXPECT_EQ(message.Recipients, (std::vector<std::string>{"root@mx.example.org", "bob@localhost"}));
  // Its line of 3,000 bytes is a continuation record and the rest.
  ASSERT_TRUE(ReadPostfixQueueFile(Slurp(std::string(QUEUE_DATA) + "/C1338A7E022"), &message, &why)) << why;
  // The message is searched rather than compared whole, so only the lines around the long line are
  // checked.
  EXPECT_NE(message.Bytes.find("\nhello\n" + std::string(3000, 'x') + "\nbye\n"), std::string::npos);
}

// Each row holds a file's name, its first bytes and its full path. It also holds the kind expected
// from the name and bytes, and whether the path lies inside that kind's queue.
struct SniffCase {
  const char* What;
  std::string Name;
  std::string Head;
  std::string Path;
  QueueFile Kind;
  bool InQueue;
};

TEST(QueueFileTest, KnownByContentAndPlace) {
  const std::string queued = CleanupFile(kLines);
  // The kind comes from the name and content, and the place comes from the path. A Postfix file
  // under defer/ or in a home folder is still Postfix but is not in its queue. A size record
  // longer than the head still counts, since only a head is seen. An Exim header whose first line
  // names another file is not Exim's.
  const std::vector<SniffCase> cases = {
      {"Postfix, hashed deferred", "C1", queued, "/var/spool/postfix/deferred/C/C1", QueueFile::Postfix, true},
      {"Postfix, maildrop", "C1", Record('T', "1797148233 1") + Record('S', ""), "/q/maildrop/C1", QueueFile::Postfix,
       true},
      {"Postfix, hold, two hash levels", "C1", queued, "hold/C/1/C1", QueueFile::Postfix, true},
      {"Postfix, defer logs", "C1", queued, "/var/spool/postfix/defer/C/C1", QueueFile::Postfix, false},
      {"Postfix's records anywhere else", "C1", queued, "/home/ann/C1", QueueFile::Postfix, false},
      {"a size record of letters", "C1", Record('C', "big"), "/q/deferred/C1", QueueFile::None, false},
      {"a size record longer than the file", "C1", std::string("C\x7f   12"), "/q/deferred/C1", QueueFile::Postfix,
       true},
      {"a message whose first field is To", "C1", "To: ann@example.org\nSubject: hi\n\nhello\n", "/q/deferred/C1",
       QueueFile::None, false},
      {"a message", "C1", "Subject: hi\n\nhello\n", "/q/deferred/C1", QueueFile::None, false},
      {"Exim's header", "1r-H", "1r-H\nDebian-exim 101 103\n", "/var/spool/exim4/input/1r-H", QueueFile::EximHeader,
       true},
      {"Exim's body, split spool", "1r-D", "1r-D\nbody\n", "/var/spool/exim4/input/r/1r-D", QueueFile::EximData, true},
      {"Exim's header of another name", "1r-H", "1s-H\n", "/var/spool/exim4/input/1r-H", QueueFile::None, false},
      {"Exim's files outside input/", "1r-H", "1r-H\n", "/var/spool/exim4/msglog/1r-H", QueueFile::EximHeader, false},
  };
  for (const SniffCase& one : cases) {
    const QueueFile kind = QueueFileOf(one.Name, one.Head);
    EXPECT_EQ(kind, one.Kind) << one.What;
    // InItsQueue is asked only when a kind was found, so every row whose Kind is None must also
    // expect InQueue false.
    EXPECT_EQ(kind != QueueFile::None && InItsQueue(kind, one.Path), one.InQueue) << one.What;
  }
}

// An Exim -H file: its envelope, then the header fields after their lengths.
std::string EximHeader(const std::string& options, const std::string& fields) {
  // "XX" stands where the nonrecipients tree goes, and tests replace it with tree lines. The "2"
  // is followed by two recipient lines. Only the second line's leading address is expected back as
  // a recipient.
  return "1rA-H\nDebian-exim 101 103\n<ann@example.org>\n1797148233 0\n-received_time_usec .762220\n" + options +
         "XX\n2\nroot@mx.example.org\nbob@example.org bob@example.org 15,-1#1\n\n" + fields;
}

// The length is zero-padded to three digits, then come the flag, a space and the text. "Subject:
// hi\n" is 12 bytes and gives "012  Subject: hi\n". Lengths of four or more digits get no padding
// because of the min.
std::string Field(const std::string& text, char flag = ' ') {
  const std::string length = std::to_string(text.size());
  return std::string(3 - std::min<size_t>(3, length.size()), '0') + length + flag + " " + text;
}

// There is no expected reason here; failing rows only require that some reason is set.
struct EximCase {
  const char* What;
  std::string Header;
  std::string Data;
  bool Read;
  std::string Message;  // when read
};

TEST(EximSpoolTest, ReadsThePairAsOneMessageOrSaysWhyNot) {
  // The Received field's length counts both of its folded lines. The field flagged '*' must be
  // left out of the message.
  const std::string fields =
      Field("Received: from root by mx\n\twith local\n") + Field("X-Spam: 1\n", '*') + Field("Subject: hi\n", 'I');
  // The -D file begins with its own name line, which is not part of the message. Only "hello\n"
  // follows the header's blank line.
  const std::string body = "1rA-D\nhello\n";
  const std::vector<EximCase> cases = {
      {"a normal pair, a field taken out", EximHeader("", fields), body, true,
       "Received: from root by mx\n\twith local\nSubject: hi\n\nhello\n"},
      {"an ACL variable over lines", EximHeader("-aclm 0 11\nline\nline 2\n-local\n", ""), body, true, "\nhello\n"},
      {"a field whose length runs past the end", EximHeader("", Field("Subject: hi\n").replace(0, 3, "099")), body,
       false, ""},
      {"a field without its length", EximHeader("", "Subject: hi\n"), body, false, ""},
      {"an envelope cut short", EximHeader("", "").substr(0, 40), body, false, ""},
      {"an ACL variable longer than the file", EximHeader("-aclc 1 900\nshort\n", ""), body, false, ""},
      {"a tree cut short",
       [&] {
         std::string header = EximHeader("", "");
         // One NN line after YY must read as a cut tree. With the two NN lines used in the next
         // test, the tree reads as whole.
         return header.replace(header.find("XX\n"), 3, "YY <a@x>\nNN <b@x>\n");
       }(),
       body, false, ""},
      {"a body file without its first line", EximHeader("", fields), "1rA-D", false, ""},
  };
  for (const EximCase& one : cases) {
    QueuedMessage message;
    std::string why;
    // The reason is streamed into the failure text so a wrong result shows why.
    EXPECT_EQ(ReadEximSpool(one.Header, one.Data, &message, &why), one.Read) << one.What << ": " << why;
    if (one.Read) EXPECT_EQ(message.Bytes, one.Message) << one.What;
    if (!one.Read) EXPECT_FALSE(why.empty()) << one.What;
  }
}

TEST(EximSpoolTest, KeepsTheEnvelopeAndPassesOverTheTree) {
  std::string header = EximHeader("", Field("Subject: hi\n"));
  // The addresses in the tree must not turn up among the recipients. Only the two listed after the
  // count do.
  header.replace(header.find("XX\n"), 3, "YY <a@x>\nNN <b@x>\nNN <c@x>\n");
  QueuedMessage message;
  std::string why;
  ASSERT_TRUE(ReadEximSpool(header, "1rA-D\nhello\n", &message, &why)) << why;
  EXPECT_EQ(message.Sender, "ann@example.org");
  EXPECT_EQ(message.Recipients, (std::vector<std::string>{"root@mx.example.org", "bob@example.org"}));
  EXPECT_EQ(message.Bytes, "Subject: hi\n\nhello\n");
  // Held stays false without a -frozen option and becomes true with one.
  EXPECT_FALSE(message.Held);
  QueuedMessage frozen;
  ASSERT_TRUE(ReadEximSpool(EximHeader("-frozen 1797148299\n", ""), "1rA-D\n", &frozen, &why)) << why;
  EXPECT_TRUE(frozen.Held);
}

// Written by Exim 4.96 (Debian 12): `exim4 -odq -f ann@example.org carl`,
// with a folded field.
TEST(EximSpoolTest, ReadsAPairEximWrote) {
  // Both files share this prefix; "-H" and "-D" are appended for the header and the body.
  const std::string id = std::string(QUEUE_DATA) + "/1xcebt-00004z-31";
  QueuedMessage message;
  std::string why;
  ASSERT_TRUE(ReadEximSpool(Slurp(id + "-H"), Slurp(id + "-D"), &message, &why)) << why;
  // The folded X-Long field must keep its line break and leading spaces exactly.
  EXPECT_EQ(message.Bytes,
            "Received: from root by vm with local (Exim 4.96)\n"
            "\t(envelope-from <ann@example.org>)\n"
            "\tid 1xcebt-00004z-31\n"
            "\tfor carl@vm;\n"
            "\tSun, 13 Dec 2026 08:07:09 +0000\n"
            "From: ann@example.org\n"
            "To: carl@localhost\n"
            "Subject: hi\n"
            "Message-ID: <e1@example.org>\n"
            "X-Long: a\n  b\n"
            "Date: Sun, 13 Dec 2026 08:07:09 +0000\n\nhello\n");
  EXPECT_EQ(message.Sender, "ann@example.org");
  // The recipient is the envelope's carl@vm, not the To field's carl@localhost.
  EXPECT_EQ(message.Recipients, (std::vector<std::string>{"carl@vm"}));
}

}  // namespace
