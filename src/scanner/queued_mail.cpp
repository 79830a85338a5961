// A message waiting in a mail system's queue: read from its queue files,
// looked into as any message is, and acted on only through the mail
// system's own command (see queues/mail_command.h).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "formats/message_scan.h"
#include "record/name_escape.h"
#include "scan_run.h"
#include "walk/byte_range.h"
#include "walk/memory_lane.h"
#include "walk/stop_signals.h"

namespace {

MailSystem SystemOf(QueueFile kind) { return kind == QueueFile::Postfix ? MailSystem::Postfix : MailSystem::Exim; }

// Who sent the message to whom, for the record beside its copy.
std::string EnvelopeRecord(const QueuedMessage& message) {
  std::string record = "sender: <" + EscapeName(message.Sender) + ">\n";
  for (const std::string& recipient : message.Recipients) record += "recipient: <" + EscapeName(recipient) + ">\n";
  return record;
}

// A file in memory holding `bytes`, for the quarantine to copy from; -1
// with errno.
int MemoryFileOf(const std::string& bytes) {
  const int fd = memfd_create("queued-message", MFD_CLOEXEC);
  if (fd >= 0 && !WriteAllAt(fd, bytes.data(), bytes.size(), 0)) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

InsideResult ScanRun::LookInQueue(int folderFd, const char* name, int fd, QueueFile kind, const std::string& path) {
  // The queue manager moves and removes queue files at any moment: the
  // watch leaves them to the daily scan (and new mail to a mail filter). A
  // body file is read with its header file.
  if (watching_ || kind == QueueFile::EximData) return InsideResult::Nothing;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    record_.File(path, FileResult::ReadFailed, nullptr, std::string("cannot read: ") + std::strerror(errno));
    return InsideResult::Said;
  }
  // Read once it is whole, in this queue or the next.
  if (StillBeingWritten(kind, path, info.st_mode)) return InsideResult::Nothing;
  // Exim's body is in the file beside the header.
  off_t size = info.st_size;
  struct stat body;
  std::string bodyName(name);
  bodyName.back() = 'D';
  if (kind == QueueFile::EximHeader && fstatat(folderFd, bodyName.c_str(), &body, AT_SYMLINK_NOFOLLOW) == 0) {
    size += body.st_size;
  }
  std::optional<BigBufferLane> lane;
  if (static_cast<size_t>(size) > kBigBuffer) lane.emplace();
  QueuedMessage message;
  std::string id;
  std::string why;
  if (!ReadQueuedMessage(folderFd, name, path, fd, kind, &message, &id, &why)) {
    record_.File(path, FileResult::ReadFailed, nullptr, "cannot be read as a queued message: " + why);
    return InsideResult::Said;
  }
  ContainerSettings settings = containers_;
  settings.Stop = &StopCause();
  ContainerReport report;
  ScanMessageBytes(message.Bytes, false, settings, &report);
  for (const InnerFailure& failure : report.Failures) {
    record_.Inside(path, failure.Place, FileResult::ReadFailed, nullptr, failure.Why);
  }
  if (!report.Finds.empty()) ActOnQueued(path, id, kind, message, report);
  return report.Finds.empty() && report.Failures.empty() ? InsideResult::Nothing : InsideResult::Said;
}

void ScanRun::ActOnQueued(const std::string& path, const std::string& id, QueueFile kind, const QueuedMessage& message,
                          const ContainerReport& report) {
  const auto say = [&](FileResult result, const std::string& why) {
    for (const InnerFind& find : report.Finds) record_.Inside(path, find.Place, result, find.Detection, why);
  };
  if (dryRun_) return say(FileResult::Found, "");
  // As with a deletion: one at a time, each on record before the next.
  std::lock_guard<std::mutex> one(deletion_);
  std::string words;
  if (queued_ == QueueAction::Hold) {
    // Held again at each scan, it would say nothing new.
    if (message.Held) return say(FileResult::Found, "held in its queue already");
    if (!ActOnQueuedMessage(SystemOf(kind), QueueAction::Hold, id, &words)) {
      return say(FileResult::DeleteFailed, "cannot hold: " + words);
    }
    say(FileResult::Found, "held in its queue: " + words);
    return record_.Note(EscapeName(path) + ": held in its mail system's queue: " + words);
  }
  std::string kept;
  if (quarantine_ != nullptr) {
    // The message as its queue files hold it, kept with its envelope.
    const int memory = MemoryFileOf(message.Bytes);
    if (memory < 0) return say(FileResult::QuarantineFailed, std::string("cannot quarantine: ") + std::strerror(errno));
    const auto holdsTheWorm = [&](int copy) {
      return ScanContainer(copy, ContainerKind::Message).Finds.size() == report.Finds.size();
    };
    std::string why;
    const bool whole =
        quarantine_->Keep((id + ".eml").c_str(), memory, 0, static_cast<off_t>(message.Bytes.size()), holdsTheWorm,
                          OriginRecord(path, report.Finds) + EnvelopeRecord(message), &kept, &why);
    close(memory);
    if (!whole) return say(FileResult::QuarantineFailed, "cannot quarantine: " + why);
  }
  if (!ActOnQueuedMessage(SystemOf(kind), QueueAction::Remove, id, &words)) {
    if (!kept.empty()) quarantine_->Discard(kept);
    return say(FileResult::DeleteFailed, "cannot delete: " + words);
  }
  say(quarantine_ != nullptr ? FileResult::Quarantined : FileResult::Deleted, "");
}
