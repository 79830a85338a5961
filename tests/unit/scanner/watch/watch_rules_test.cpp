// The watcher's reading of fanotify's event records, on records made here:
// which events it acts on, what it takes from them, and that a record cut
// short or malformed is passed over, never read past its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fanotify.h>

#include <cstring>
#include <string>
#include <vector>

#include "watch/fanotify_events.h"

namespace {

// One event: its mask, a folder handle of `handleBytes` bytes and `name`
// (with its zero), padded as the kernel pads.
std::string Event(uint64_t mask, const std::string& name, uint32_t handleBytes = 8, int32_t pid = 100) {
  std::string info(sizeof(fanotify_event_info_fid), '\0');
  file_handle head{};
  head.handle_bytes = handleBytes;
  head.handle_type = 1;
  info.append(reinterpret_cast<const char*>(&head), sizeof head);
  for (uint32_t i = 0; i < handleBytes; ++i) info += static_cast<char>('a' + i);
  info += name + '\0';
  info.resize((info.size() + 7) / 8 * 8, '\0');
  fanotify_event_info_fid fid{};
  fid.hdr.info_type = FAN_EVENT_INFO_TYPE_DFID_NAME;
  fid.hdr.len = static_cast<uint16_t>(info.size());
  const uint64_t fileSystem = 0x1122334455667788;
  std::memcpy(&fid.fsid, &fileSystem, sizeof fileSystem);
  std::memcpy(&info[0], &fid, sizeof fid);
  fanotify_event_metadata meta{};
  meta.event_len = static_cast<uint32_t>(sizeof meta + info.size());
  meta.vers = FANOTIFY_METADATA_VERSION;
  meta.metadata_len = sizeof meta;
  meta.mask = mask;
  meta.fd = FAN_NOFD;
  meta.pid = pid;
  return std::string(reinterpret_cast<const char*>(&meta), sizeof meta) + info;
}

std::string Overflow() {
  fanotify_event_metadata meta{};
  meta.event_len = sizeof meta;
  meta.vers = FANOTIFY_METADATA_VERSION;
  meta.metadata_len = sizeof meta;
  meta.mask = FAN_Q_OVERFLOW;
  meta.fd = FAN_NOFD;
  return std::string(reinterpret_cast<const char*>(&meta), sizeof meta);
}

// The watcher's own process, in these records.
constexpr int32_t kSelf = 4242;

std::vector<std::string> Read(const std::string& records) {
  std::vector<WatchEvent> events;
  ReadWatchEvents(records.data(), records.size(), kSelf, &events);
  std::vector<std::string> read;
  for (const WatchEvent& event : events) {
    const char* kinds[] = {"written", "moved in", "folder moved in", "overflow", "created", "modified"};
    std::string line = kinds[static_cast<int>(event.Kind)];
    if (event.Kind != WatchEventKind::Overflow) {
      line += " " + std::string(event.Name) + " " + std::to_string(event.Handle.size()) + " " +
              std::to_string(event.FileSystem == 0x1122334455667788);
    }
    read.push_back(line);
  }
  return read;
}

TEST(WatchEvents, EachKindIsReadWithItsFolderAndName) {
  const std::string records = Event(FAN_CLOSE_WRITE, "a.exe") + Event(FAN_MOVED_TO, "b.ini") +
                              Event(FAN_MOVED_TO | FAN_ONDIR, "folder") + Overflow() + Event(FAN_CREATE, "linked") +
                              Event(FAN_MODIFY, "grown", 12);
  EXPECT_EQ(Read(records),
            (std::vector<std::string>{"written a.exe 16 1", "moved in b.ini 16 1", "folder moved in folder 16 1",
                                      "overflow", "created linked 16 1", "modified grown 20 1"}));
}

TEST(WatchEvents, AMergedEventIsItsStrongestKind) {
  const struct {
    uint64_t mask;
    const char* read;
  } cases[] = {
      {FAN_CLOSE_WRITE | FAN_MOVED_TO, "moved in"}, {FAN_CREATE | FAN_MODIFY | FAN_CLOSE_WRITE, "written"},
      {FAN_MODIFY | FAN_CLOSE_WRITE, "written"},    {FAN_CREATE | FAN_MODIFY, "created"},
      {FAN_MODIFY | FAN_MOVED_TO, "moved in"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(Event(c.mask, "x")), std::vector<std::string>{std::string(c.read) + " x 16 1"}) << c.mask;
  }
}

TEST(WatchEvents, WhatItNeverActsOnIsPassedOver) {
  // Folders made or written, the folder itself, and anything the watcher's
  // own process did (its cut's writes and renames, its log, its quarantine).
  const std::string records = Event(FAN_CLOSE_WRITE | FAN_ONDIR, "dir") + Event(FAN_CREATE | FAN_ONDIR, "made") +
                              Event(FAN_CLOSE_WRITE, ".") + Event(FAN_CLOSE_WRITE, "own", 8, kSelf) +
                              Event(FAN_MODIFY, "own", 8, kSelf) + Event(FAN_MOVED_TO, "own", 8, kSelf) +
                              Event(FAN_CREATE, "own", 8, kSelf) + Event(FAN_CLOSE_WRITE, "kept");
  EXPECT_EQ(Read(records), std::vector<std::string>{"written kept 16 1"});
}

TEST(WatchEvents, RecordsCutShortOrMalformedAreNeverReadPast) {
  const std::string good = Event(FAN_CLOSE_WRITE, "good");
  std::string longHandle = Event(FAN_CLOSE_WRITE, "x");
  // The handle claims more bytes than its record holds.
  const uint32_t tooMany = 4096;
  std::memcpy(&longHandle[sizeof(fanotify_event_metadata) + sizeof(fanotify_event_info_fid)], &tooMany, sizeof tooMany);
  std::string noZero = Event(FAN_CLOSE_WRITE, "abcdefg");
  // The name's zero and the padding overwritten: the name runs to the end.
  for (size_t at = noZero.size() - 8; at < noZero.size(); ++at) noZero[at] = 'z';
  EXPECT_EQ(Read(longHandle + good), std::vector<std::string>{"written good 16 1"});
  EXPECT_EQ(Read(noZero + good), std::vector<std::string>{"written good 16 1"});
  for (size_t cut = 1; cut < good.size(); ++cut) {
    EXPECT_EQ(Read(good + good.substr(0, cut)), std::vector<std::string>{"written good 16 1"}) << cut;
  }
}

}  // namespace
