// The formats' rules: which files are messages, mailboxes and archives, and how a place inside one is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/container.h"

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
      {zip, ContainerKind::Zip, ContainerKind::Zip},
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
