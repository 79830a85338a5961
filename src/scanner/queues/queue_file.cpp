/*
 * Tells Postfix queue files and Exim spool pairs apart by their first bytes and their folder, then
 * reads one whole into a QueuedMessage. QueueFileOf gives the kind from content alone; InItsQueue
 * and StillBeingWritten then check the path (and, for Postfix, the mode) before ReadQueuedMessage
 * is called. An Exim -H file is read together with the -D file beside it, opened through the same
 * folder descriptor. Every failure leaves its reason in `why`.
 */
#include "queues/queue_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "queues/exim_spool.h"
#include "queues/postfix_records.h"
#include "walk/byte_range.h"
#include "walk/file_check.h"

namespace {

constexpr std::array<std::string_view, 6> kPostfixQueues = {"maildrop", "incoming", "active",
                                                            "deferred", "hold",     "corrupt"};

// The folder names of `path` from the file's own folder up, past the
// one-letter folders a hashed queue spreads its files over.
std::string_view QueueFolderOf(std::string_view path) {
  // Walks up from the last '/': for "spool/postfix/deferred/A/1234" the folder "A" is one letter,
  // so "deferred" is returned; a path with no '/', or only a leading one, gives an empty view.
  size_t end = path.rfind('/');
  while (end != std::string_view::npos && end > 0) {
    const size_t start = path.rfind('/', end - 1);
    const size_t from = start == std::string_view::npos ? 0 : start + 1;
    const std::string_view folder = path.substr(from, end - from);
    // The first folder of a relative path is returned even when it is one letter, since nothing
    // lies above it.
    if (folder.size() != 1 || start == std::string_view::npos) return folder;
    end = start;
  }
  return {};
}

bool Fail(const std::string& what, std::string* why) {
  *why = what;
  return false;
}

// The file open as `fd`, whole; at most kMostQueued bytes.
bool ReadWhole(int fd, std::string* bytes, std::string* why) {
  struct stat info;
  if (fstat(fd, &info) != 0) return Fail(std::string("cannot read: ") + std::strerror(errno), why);
  if (static_cast<uint64_t>(info.st_size) > kMostQueued) return Fail("too large to read whole, not read", why);
  // One byte more shows a file that grew while it was read.
  bytes->resize(static_cast<size_t>(info.st_size) + 1);
  const ssize_t got = ReadUpTo(fd, bytes->data(), bytes->size(), 0);
  if (got < 0) return Fail(std::string("cannot read: ") + std::strerror(errno), why);
  if (static_cast<size_t>(got) == bytes->size()) return Fail("it grew while it was read", why);
  bytes->resize(static_cast<size_t>(got));
  return true;
}

bool ReadEximPair(int folder, const char* name, int fd, QueuedMessage* message, std::string* id, std::string* why) {
  const std::string_view header(name);
  *id = std::string(header.substr(0, header.size() - 2));
  const std::string dataName = *id + "-D";
  const int data = OpenInFolder(folder, dataName.c_str());
  if (data < 0) return Fail("its body file " + dataName + " cannot be opened: " + std::strerror(errno), why);
  std::string headerBytes;
  std::string dataBytes;
  const bool read = ReadWhole(fd, &headerBytes, why) && ReadWhole(data, &dataBytes, why);
  close(data);
  if (!read) return false;
  // Each file passed the limit alone, but the pair is held in memory together, so their sum is
  // checked too.
  if (headerBytes.size() + dataBytes.size() > kMostQueued) return Fail("too large to read whole, not read", why);
  // The -D file must begin with a line of its own name, as the -H file did to be chosen.
  if (EximSpoolFileOf(dataName, dataBytes) != EximSpoolFile::Data) {
    return Fail("its body file " + dataName + " does not begin with its name", why);
  }
  return ReadEximSpool(headerBytes, dataBytes, message, why);
}

}  // namespace

QueueFile QueueFileOf(std::string_view name, std::string_view head) {
  // Content that begins as a Postfix queue file wins, even when the name also looks like an Exim
  // spool file.
  if (BeginsAsPostfixQueueFile(head)) return QueueFile::Postfix;
  switch (EximSpoolFileOf(name, head)) {
    case EximSpoolFile::Header:
      return QueueFile::EximHeader;
    case EximSpoolFile::Data:
      return QueueFile::EximData;
    case EximSpoolFile::None:
      break;
  }
  return QueueFile::None;
}

bool InItsQueue(QueueFile kind, std::string_view path) {
  const std::string_view folder = QueueFolderOf(path);
  if (kind == QueueFile::Postfix) {
    for (const std::string_view queue : kPostfixQueues) {
      if (folder == queue) return true;
    }
    return false;
  }
  // Both Exim kinds must lie in input/ itself or in one of its one-letter folders.
  return kind != QueueFile::None && folder == "input";
}

bool StillBeingWritten(QueueFile kind, std::string_view path, mode_t mode) {
  if (kind != QueueFile::Postfix || (mode & S_IXUSR) != 0) return false;
  const std::string_view queue = QueueFolderOf(path);
  return queue == "incoming" || queue == "maildrop";
}

bool ReadQueuedMessage(int folder, const char* name, std::string_view path, int fd, QueueFile kind,
                       QueuedMessage* message, std::string* id, std::string* why) {
  if (kind == QueueFile::EximHeader) return ReadEximPair(folder, name, fd, message, id, why);
  *id = name;
  // A Postfix file's own name is its queue ID, and lying in hold/ is what marks it held.
  message->Held = QueueFolderOf(path) == "hold";
  std::string bytes;
  return ReadWhole(fd, &bytes, why) && ReadPostfixQueueFile(bytes, message, why);
}
