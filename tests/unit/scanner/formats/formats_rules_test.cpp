// The formats' rules: which files are messages, mailboxes and archives, and how a place inside one is named.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/container.h"
#include "formats/header_field.h"
#include "header_lines.h"

namespace {
struct SniffCase {
  std::string head;
  ContainerKind mail;      // with --mail and --archives
  ContainerKind archives;  // with --archives alone
};

TEST(SniffContainer, KnowsMessagesMailboxesAndZipsByTheirStart) {
  const std::string zip("PK\x03\x04\x14\x00", 6);
  const SniffCase cases[] = {
      {"From alice@example.org Mon Jan  1 00:00:00 2024\nFrom: a@b\n\nhi\n", ContainerKind::Mbox, ContainerKind::None},
      {"Return-Path: <a@b>\nReceived: from x\nSubject: hi\n\nbody\n", ContainerKind::Message, ContainerKind::None},
      {"X-Spam: no\nMIME-Version: 1.0\n\n", ContainerKind::Message, ContainerKind::None},
      {"Subject: hi\r\n\r\nbody", ContainerKind::Message, ContainerKind::None},
      {zip, ContainerKind::Archive, ContainerKind::Archive},
      // A field alone, or fields after the header's end, make no message.
      {"Note: buy milk\n", ContainerKind::None, ContainerKind::None},
      {"Note: x\n\nFrom: a@b\n", ContainerKind::None, ContainerKind::None},
      {"From:a@b\n", ContainerKind::Message, ContainerKind::None},
      {" From: a@b\n", ContainerKind::None, ContainerKind::None},
      {"MZ\x90\x00", ContainerKind::None, ContainerKind::None},
      {"", ContainerKind::None, ContainerKind::None},
      {"PK\x05\x06", ContainerKind::None, ContainerKind::None},
  };
  for (const SniffCase& c : cases) {
    EXPECT_EQ(SniffContainer(c.head, {true, true}), c.mail) << c.head;
    EXPECT_EQ(SniffContainer(c.head, {false, true}), c.archives) << c.head;
    EXPECT_EQ(SniffContainer(c.head, {false, false}), ContainerKind::None) << c.head;
  }
}

// Envelope lines as mail programs write them, and text that only begins like
// mail: the near copies are ordinary files, never a failure to parse.
TEST(SniffContainer, KnowsMailAsMailProgramsWriteIt) {
  const std::pair<std::string, ContainerKind> cases[] = {
      {"From MAILER-DAEMON Fri Apr 06 16:46:09 2001\nReceived: x\n", ContainerKind::Mbox},
      {"From SRS0=aO/p@bounce.example.org  Fri Nov 26 21:40:36 2004\n", ContainerKind::Mbox},
      {"From sender@example.org  Sat Dec 12 10:00:00 2026\n", ContainerKind::Mbox},
      {"From a@b Mon Jan  1 00:00 +0000 2024\n", ContainerKind::Mbox},
      {"From a@b Mon Jan  1 00:00:00 2024 +0000\r\n", ContainerKind::Mbox},
      {"From the manual page:\n       You  may  define an input preprocessor\n", ContainerKind::None},
      {"From the desk of the director\n", ContainerKind::None},
      {"From a@b Monday\n", ContainerKind::None},
      {"From a@b Mon Jan  1 2024\n", ContainerKind::None},
      {"From a@b Mon Jan  1 00:00:00\n", ContainerKind::None},
      {"From Mon Jan  1 00:00:00 2024\n", ContainerKind::None},
      // GMime passes over a line of prose in a header and reads the fields
      // around it: a message (and clean when parsed).
      {"From: the desk of the director\nmeeting at noon\n", ContainerKind::Message},
      {"Subject: notes\nThese are my notes.\n", ContainerKind::Message},
      {"Note: buy milk\nand eggs\n", ContainerKind::None},
      {"Subject: notes\n\nThese are my notes.\n", ContainerKind::Message},
      {"From: a@b\n  folded on\nTo: c@d\n\nbody\n", ContainerKind::Message},
      {"Subject: a header to the end", ContainerKind::Message},
      {"\nSubject: x\n", ContainerKind::None},
  };
  for (const auto& [head, kind] : cases) EXPECT_EQ(SniffContainer(head, {true, true}), kind) << head;
  // A header block longer than what is seen: its last line, cut off, is not judged.
  std::string longHeader = "Subject: x\n";
  while (longHeader.size() < kSniffSize) longHeader += "Received: from relay.example.org\n";
  EXPECT_EQ(SniffContainer(std::string_view(longHeader).substr(0, kSniffSize), {true, true}), ContainerKind::Message);
  std::string proseInside = "Subject: x\nplain prose\n";
  proseInside.resize(kSniffSize, 'x');
  EXPECT_EQ(SniffContainer(proseInside, {true, true}), ContainerKind::Message);
}

// Whether GMime reads a message with a header from `bytes`.
bool GMimeReadsAHeader(const std::string& bytes) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  const bool read =
      message != nullptr && g_mime_header_list_get_count(g_mime_object_get_header_list(GMIME_OBJECT(message))) > 0;
  if (message != nullptr) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return read;
}

// Header lines in obsolete and unusual syntax, first in a message: what
// GMime reads as a field, and so a mail program shows, is a field here too;
// what it cannot read makes no message here either.
TEST(SniffContainer, KnowsHeaderLinesAsGMimeReadsThem) {
  g_mime_init();
  for (const auto& [line, field] : kHeaderLines) {
    const std::string message = line + "\nFrom: a@example.org\nSubject: s\n\nbody\n";
    EXPECT_EQ(GMimeReadsAHeader(message), field) << "GMime itself: " << line;
    EXPECT_EQ(!HeaderFieldName(line).empty(), field) << line;
    EXPECT_EQ(BeginsWithHeader(message), field) << line;
    EXPECT_EQ(SniffContainer(message, {true, true}), field ? ContainerKind::Message : ContainerKind::None) << line;
  }
  // GMime passes over one "From " or ">From " line on top, and only that.
  for (const auto& [bytes, read] : kMessageStarts) {
    EXPECT_EQ(GMimeReadsAHeader(bytes), read) << "GMime itself: " << bytes;
    EXPECT_EQ(BeginsWithHeader(bytes), read) << bytes;
  }
  g_mime_shutdown();
}

// Which field a line is, in obsolete syntax too, and what a message's header
// must hold: a field that messages carry, however it is spelt.
TEST(SniffContainer, KnowsMessageFieldsInObsoleteSyntax) {
  const std::pair<std::string, ContainerKind> cases[] = {
      {"Subject : obsolete\n\nbody\n", ContainerKind::Message},
      {"FROM\t:a@example.org\n\n", ContainerKind::Message},
      {"Content-Type  : text/plain\n\n", ContainerKind::Message},
      {"To: a@example.org\n\n", ContainerKind::Message},
      {"Date : Sun, 13 Dec 2026 02:41:10 +0000\n\n", ContainerKind::Message},
      {"X-Note : hello\nX-Other : there\n\nSubject: after the header\n", ContainerKind::None},
      {"Subjects: not the field\n\n", ContainerKind::None},
      // Prose among the fields: GMime passes over it and reads the parts.
      {"From: a@b\nContent-Type: multipart/mixed; boundary=b\nprose line\n\n--b\n", ContainerKind::Message},
  };
  for (const auto& [head, kind] : cases) EXPECT_EQ(SniffContainer(head, {true, true}), kind) << head;
  EXPECT_EQ(HeaderFieldName("Content-Type \t: text/plain"), "Content-Type");
  EXPECT_EQ(HeaderFieldValue("Content-Type \t: text/plain"), " text/plain");
  EXPECT_TRUE(IsField("CONTENT-type", "content-type"));
  EXPECT_FALSE(IsField("content-types", "content-type"));
  // A message decides before the ISO mark, which a sender places at will.
  EXPECT_EQ(SniffContainer("Subject: x\n\n", {true, true}, "CD001"), ContainerKind::Message);
  EXPECT_EQ(SniffContainer("Subject: x\n\n", {false, true}, "CD001"), ContainerKind::Archive);
  EXPECT_EQ(SniffContainer(std::string(64, '\0'), {true, true}, "CD001"), ContainerKind::Archive);
}

// Each archive's magic number, and a near copy of it (its last byte changed):
// archives are known by their content, and text is not taken for one.
TEST(SniffContainer, KnowsArchivesByTheirMagicNotTheirNeighbours) {
  std::string tar(512, '\0');
  tar.replace(257, 6, "ustar", 6);
  const std::string starts[] = {std::string("PK\x03\x04", 4),
                                std::string("7z\xBC\xAF\x27\x1C", 6),
                                std::string("Rar!\x1A\x07", 6),
                                std::string("MSCF\0\0\0\0", 8),
                                "070701",
                                "070707",
                                std::string("\x1F\x8B\x08", 3),
                                std::string("\xFD"
                                            "7zXZ\0",
                                            6),
                                std::string("\x28\xB5\x2F\xFD", 4),
                                std::string("BZh91AY&SY", 10),
                                tar.substr(0, 262)};
  for (const std::string& start : starts) {
    EXPECT_EQ(SniffContainer(start + "rest", {false, true}), ContainerKind::Archive) << start;
    EXPECT_EQ(SniffContainer(start + "rest", {true, false}), ContainerKind::None) << start;
    std::string near = start;
    near.back() = static_cast<char>(near.back() ^ 0x01);
    EXPECT_EQ(SniffContainer(near, {true, true}), ContainerKind::None) << near;
  }
  EXPECT_EQ(SniffContainer("", {false, true}, "CD001"), ContainerKind::Archive);
  EXPECT_EQ(SniffContainer("", {false, true}, "CD002"), ContainerKind::None);
  EXPECT_EQ(SniffContainer("", {false, true}, "CD00"), ContainerKind::None);
}

TEST(DescribePlace, NamesOnlyThePartsThereAre) {
  InnerPlace place;
  EXPECT_EQ(DescribePlace(place), "");
  place.MessageId = "id@host";
  EXPECT_EQ(DescribePlace(place), "message <id@host>");
  place.MessageNumber = 3;
  place.Attachment = "files.zip";
  place.Entries = {"inner.zip", "setup.exe"};
  EXPECT_EQ(DescribePlace(place), "message 3 <id@host>, attachment files.zip, entry inner.zip, entry setup.exe");
  InnerPlace entryOnly;
  entryOnly.Entries = {"a/b.exe"};
  EXPECT_EQ(DescribePlace(entryOnly), "entry a/b.exe");
}

}  // namespace
