// The native scanner's run over its PATHs: each folder walked by
// descriptors, each regular file counted, each file of a signature size
// given the engine's signature test and, unless in a dry run, deleted when
// infected; everything on record as it happens.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "formats/container.h"
#include "mailbox/mbox_cut.h"
#include "queues/mail_command.h"
#include "queues/queue_file.h"
#include "record/scan_record.h"
#include "registry/hive_clean.h"
#include "registry/said_registries.h"
#include "walk/file_check.h"
#include "walk/quarantine.h"
#include "walk/tree_walk.h"
#include "watch/watch_checks.h"

// How many 95/98/Me registries a run remembers having pointed out.
constexpr size_t kMostSaidRegistries = 4096;

// The record beside a copy in the quarantine: where it came from, what it holds.
std::string OriginRecord(const std::string& path, const std::vector<InnerFind>& finds);

class ScanRun final : public WatchChecks {
 public:
  // `containers`: what to look inside; `quarantine`: where a file that
  // holds the worm is moved, or none (it is then only reported); `queued`:
  // what is done to a queued message that holds it.
  ScanRun(bool dryRun, const ContainerSettings& containers, Quarantine* quarantine, QueueAction queued,
          ScanRecord& record)
      : dryRun_(dryRun), containers_(containers), quarantine_(quarantine), queued_(queued), record_(record) {}

  // With a quarantine: carries out the mbox cuts that a crash cut short
  // (each finished or undone, or left with the reason), before any scan.
  void RecoverCuts();
  // Opens one PATH and scans it: a folder's tree, or a single file.
  void Scan(const std::string& path, const WalkSettings& walk);
  int FilesScanned() const { return scanned_.load(); }

  void File(const OpenFolder& folder, int fd, const char* name, const struct stat& info) override;
  void Unreadable(const std::string& path, const char* what, int error) override;
  void MountPassedOver() override;

  void Counted() override { ++scanned_; }
  // `fd`, `folderFd`: the folder's descriptor.
  bool CheckAndRemove(const OpenFolder& folder, int fd, const char* name) override;
  InsideResult LookInside(const OpenFolder& folder, int folderFd, const char* name, MailLocks locks) override;
  ContainerReport ScanWholeMbox(int fd) const override { return ScanContainer(fd, ContainerKind::Mbox); }
  bool MayBeRegistry(const char* name) const override;
  // A Windows installation's registry: the worm's autostart value removed
  // from an NT SOFTWARE hive; a 95/98/Me SYSTEM.DAT pointed out, once.
  void LookAtRegistry(const OpenFolder& folder, int folderFd, const char* name, const struct stat& info) override;
  void Watching(MboxReading reading) override;

 private:
  // What a message or archive holds, read from `fd`; a message from `whole`
  // instead when that holds all of the file.
  ContainerReport ScanContainer(int fd, ContainerKind kind, std::string_view whole = {}) const;
  InsideResult RecordInside(const OpenFolder& folder, int folderFd, const char* name, int fd,
                            const CheckedFile& checked, ContainerKind kind, const ContainerReport& report,
                            MailLocks locks);
  // The infected messages of an mbox cut out into the quarantine, its locks
  // taken as `locks` says; `*held` is set when another program held them.
  MboxCut CutFromMailbox(int folderFd, const char* name, const std::string& path, MailLocks locks, bool* held) const;
  void RecordCut(const std::string& path, const ContainerReport& report, const MboxCut& cut);
  // A file of a mail system's queue (see queued_mail.cpp): the message it
  // holds looked into, and acted on through the mail system.
  InsideResult LookInQueue(int folderFd, const char* name, int fd, QueueFile kind, const std::string& path);
  void ActOnQueued(const std::string& path, const std::string& id, QueueFile kind, const QueuedMessage& message,
                   const ContainerReport& report);
  void RecordHive(const std::string& path, const HiveCleaning& cleaning);

  const bool dryRun_;
  const ContainerSettings containers_;
  Quarantine* const quarantine_;
  const QueueAction queued_;
  ScanRecord& record_;
  std::atomic<int> scanned_{0};
  // Set once, before a watch's first event.
  MailLocks walkLocks_ = MailLocks::Wait;
  bool watching_ = false;
  MboxReading mboxReading_;
  // One deletion at a time, each on record before the next.
  std::mutex deletion_;
  DeletedFiles deleted_;
  // The 95/98/Me registries pointed out.
  SaidRegistries nineXSaid_{kMostSaidRegistries};
};
