/*
 * Writes, reads and removes the journal of an mbox cut in the quarantine folder. On disk a journal
 * is the magic, the header's length as eight little-endian bytes, the header that Header
 * serializes, a four-byte checksum of it and, once committed, the mailbox's bytes from its first
 * change on. WriteJournal builds it under a ".new" name, syncs it and renames it over the journal
 * in force. ReadJournal checks each of those layers in turn before it takes ParseHeader's result.
 * JournalRoom reserves quarantine budget for both journals before the first one is written.
 */
#include "mailbox/cut_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/signature.h"
#include "walk/byte_range.h"
#include "walk/descriptor.h"

namespace {

constexpr char kPrefix[] = ".mbox-journal-";
constexpr char kUnfinished[] = ".new";
constexpr char kMagic[8] = {'T', 'X', 'M', 'B', 'O', 'X', 'J', '2'};
// The form before the folder's identity was recorded: never carried out.
constexpr char kFolderUnchecked[8] = {'T', 'X', 'M', 'B', 'O', 'X', 'J', '1'};
constexpr char kSetAside[] = ".set-aside-";
// What the quarantine's serial number adds in front of a copy's name, at
// most ("4294967295-"): a committed journal names its copies so.
constexpr size_t kMostSerial = 11;
// More than any journal's header holds: a longer one is not ours.
constexpr uint64_t kMostHeader = 16 << 20;

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Every number is written as eight little-endian bytes, whatever its type; Reader reads it back
// the same way.
void Put(std::string* out, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out->push_back(static_cast<char>(value >> shift));
}

// A string is written as its length followed by its bytes, with no terminator.
void Put(std::string* out, const std::string& text) {
  Put(out, text.size());
  out->append(text);
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Get(uint64_t* value) {
    // The position never passes the size, so this subtraction cannot wrap.
    if (bytes_.size() - at_ < 8) return false;
    *value = 0;
    for (int shift = 0; shift < 64; shift += 8) *value |= uint64_t{static_cast<unsigned char>(bytes_[at_++])} << shift;
    return true;
  }
  // Narrows the 64-bit value to the field's type with a plain cast, so ParseHeader must read the
  // fields in exactly the order Header writes them.
  template <typename Number>
  bool Get(Number* number) {
    uint64_t value;
    if (!Get(&value)) return false;
    *number = static_cast<Number>(value);
    return true;
  }
  bool Get(std::string* text) {
    uint64_t size;
    // The length is checked against the bytes that are left before anything is copied.
    if (!Get(&size) || size > bytes_.size() - at_) return false;
    *text = bytes_.substr(at_, size);
    at_ += size;
    return true;
  }
  bool Get(struct timespec* time) { return Get(&time->tv_sec) && Get(&time->tv_nsec); }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// The order of these fields is the on-disk format; ParseHeader reads them back in the same order.
std::string Header(const CutJournal& journal) {
  std::string out;
  Put(&out, journal.Committed ? 1 : 0);
  Put(&out, journal.Device);
  Put(&out, journal.Inode);
  Put(&out, journal.Owner);
  Put(&out, journal.Folder);
  Put(&out, journal.FolderDevice);
  Put(&out, journal.FolderInode);
  Put(&out, journal.Name);
  Put(&out, static_cast<uint64_t>(journal.Size));
  for (const struct timespec& time : {journal.Accessed, journal.Modified}) {
    Put(&out, static_cast<uint64_t>(time.tv_sec));
    Put(&out, static_cast<uint64_t>(time.tv_nsec));
  }
  Put(&out, journal.Parts.size());
  for (const CutPart& part : journal.Parts) {
    Put(&out, static_cast<uint64_t>(part.Begin));
    Put(&out, static_cast<uint64_t>(part.End));
    Put(&out, part.Copy);
  }
  return out;
}

bool ParseHeader(const std::string& bytes, CutJournal* journal) {
  Reader in(bytes);
  uint64_t committed, parts;
  // Each part takes at least 24 bytes, so a count larger than the header itself cannot be real;
  // checking it keeps resize from allocating a huge vector.
  if (!in.Get(&committed) || !in.Get(&journal->Device) || !in.Get(&journal->Inode) || !in.Get(&journal->Owner) ||
      !in.Get(&journal->Folder) || !in.Get(&journal->FolderDevice) || !in.Get(&journal->FolderInode) ||
      !in.Get(&journal->Name) || !in.Get(&journal->Size) || !in.Get(&journal->Accessed) ||
      !in.Get(&journal->Modified) || !in.Get(&parts) || parts > bytes.size()) {
    return false;
  }
  journal->Committed = committed == 1;
  journal->Parts.resize(parts);
  off_t after = 0;
  for (CutPart& part : journal->Parts) {
    if (!in.Get(&part.Begin) || !in.Get(&part.End) || !in.Get(&part.Copy)) return false;
    // In order, apart, and inside the mailbox.
    if (part.Begin < after || part.End <= part.Begin || part.End > journal->Size) return false;
    after = part.End;
  }
  // Bytes left over after the last part make the header invalid.
  return in.AtEnd() && journal->Size >= 0;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t wrote = write(fd, at, size);
    // An interrupted write is retried, and a write of zero counts as a failure so the loop cannot
    // spin.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    at += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

bool ReadAll(int fd, void* bytes, size_t size, off_t at) {
  return ReadUpTo(fd, static_cast<char*>(bytes), size, at) == static_cast<ssize_t>(size);
}

uint32_t Checksum(const std::string& bytes) {
  return SignatureCrc(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

}  // namespace

// For example, a size of 1000 with parts [100,300) and [500,550) gives 750.
off_t CutJournal::CutSize() const {
  off_t size = Size;
  for (const CutPart& part : Parts) size -= part.End - part.Begin;
  return size;
}

std::string JournalName(dev_t device, ino_t inode) {
  return kPrefix + std::to_string(device) + "-" + std::to_string(inode);
}

bool IsJournalName(const std::string& name) {
  // A name ending in ".new" is a write still in progress, not a journal in force.
  const size_t unfinished = sizeof kUnfinished - 1;
  return name.compare(0, sizeof kPrefix - 1, kPrefix) == 0 &&
         (name.size() < unfinished || name.compare(name.size() - unfinished, unfinished, kUnfinished) != 0);
}

bool WriteJournal(int quarantine, const CutJournal& journal, const std::function<bool(int out)>& writeData,
                  std::string* why) {
  const std::string name = JournalName(journal.Device, journal.Inode);
  const std::string unfinished = name + kUnfinished;
  // Removes a ".new" file left by a write that was cut short, so that O_EXCL can create it again.
  unlinkat(quarantine, unfinished.c_str(), 0);
  const Descriptor out(
      openat(quarantine, unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.Get() < 0) return (*why = Reason("cannot write the cut's journal", errno)), false;
  const std::string header = Header(journal);
  std::string start(kMagic, sizeof kMagic);
  Put(&start, header.size());
  start += header;
  const uint32_t checksum = Checksum(header);
  for (int shift = 0; shift < 32; shift += 8) start.push_back(static_cast<char>(checksum >> shift));
  // The file is synced before the rename, so the name in force never points to bytes that are not
  // on disk. Data is written only for a committed journal.
  const bool written = WriteAll(out.Get(), start.data(), start.size()) &&
                       (!journal.Committed || writeData(out.Get())) && fsync(out.Get()) == 0 &&
                       renameat(quarantine, unfinished.c_str(), quarantine, name.c_str()) == 0;
  if (!written) {
    *why = Reason("cannot write the cut's journal", errno != 0 ? errno : EIO);
    unlinkat(quarantine, unfinished.c_str(), 0);
    return false;
  }
  // Syncing the folder makes the rename durable. If this fails, the new journal has already been
  // renamed into place.
  if (fsync(quarantine) != 0) return (*why = Reason("cannot write the cut's journal", errno)), false;
  return true;
}

JournalRoom::JournalRoom(Quarantine& quarantine, const CutJournal& pending)
    : quarantine_(quarantine), name_(JournalName(pending.Device, pending.Inode)) {
  // A journal is its magic, its header's length, the header and its
  // checksum; the committed one names its copies with their serial numbers
  // and holds the mailbox's bytes from the first cut message on (at most).
  const size_t pendingBytes = sizeof kMagic + 8 + Header(pending).size() + 4;
  // The committed header is the pending one with a serial prefix of at most 11 bytes added to each
  // copy's name.
  const size_t committedHeader = pendingBytes + pending.Parts.size() * kMostSerial;
  // The data is bounded by the bytes from the first cut message to the end: a size of 1000 with
  // the first part at 100 counts 900 bytes.
  const int64_t size = static_cast<int64_t>(pendingBytes + committedHeader) + (pending.Size - pending.FirstChange());
  // Both names are reserved, because the unfinished and the finished file can exist at the same
  // time.
  taken_ = quarantine_.TakeRoom({name_, name_ + kUnfinished}, size, &why_);
}

JournalRoom::~JournalRoom() {
  if (taken_) quarantine_.ReleaseRoom(name_);
}

bool JournalRoom::Taken(std::string* why) const {
  if (!taken_) *why = why_;
  return taken_;
}

bool ReadJournal(int quarantine, const std::string& name, CutJournal* journal, int* fd, std::string* why) {
  *fd = openat(quarantine, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (*fd < 0 || fstat(*fd, &info) != 0) return (*why = Reason("cannot read the cut's journal", errno)), false;
  char magic[sizeof kMagic];
  uint64_t size = 0;
  unsigned char length[8];
  // Anything other than a regular file is reported as a journal that is not whole.
  const bool read = S_ISREG(info.st_mode) && ReadAll(*fd, magic, sizeof magic, 0);
  if (read && std::memcmp(magic, kFolderUnchecked, sizeof magic) == 0) {
    return (*why = "the cut's journal is of an earlier version, which did not record its mailbox's folder"), false;
  }
  if (!read || std::memcmp(magic, kMagic, sizeof magic) != 0 || !ReadAll(*fd, length, sizeof length, sizeof magic)) {
    return (*why = "the cut's journal is not whole"), false;
  }
  for (int at = 0; at < 8; ++at) size |= uint64_t{length[at]} << (8 * at);
  // The length is capped before the header's buffer is allocated.
  if (size > kMostHeader) return (*why = "the cut's journal is not whole"), false;
  std::string header(size, '\0');
  unsigned char sum[4];
  const off_t headerAt = sizeof magic + sizeof length;
  if (!ReadAll(*fd, &header[0], header.size(), headerAt) ||
      !ReadAll(*fd, sum, sizeof sum, headerAt + static_cast<off_t>(size))) {
    return (*why = "the cut's journal is not whole"), false;
  }
  const uint32_t checksum = uint32_t{sum[0]} | uint32_t{sum[1]} << 8 | uint32_t{sum[2]} << 16 | uint32_t{sum[3]} << 24;
  // The checksum is verified before any field is parsed.
  if (checksum != Checksum(header) || !ParseHeader(header, journal)) {
    return (*why = "the cut's journal is not whole"), false;
  }
  journal->DataAt = headerAt + static_cast<off_t>(size) + static_cast<off_t>(sizeof sum);
  const off_t data = journal->CutSize() - journal->FirstChange();
  // A committed journal's file must end exactly after its data, so a data write that was cut short
  // fails here; the size of a pending journal is not checked.
  if (journal->Committed && info.st_size != journal->DataAt + data) {
    return (*why = "the cut's journal is not whole"), false;
  }
  return true;
}

void RemoveJournal(int quarantine, dev_t device, ino_t inode) {
  unlinkat(quarantine, JournalName(device, inode).c_str(), 0);
  // The folder is synced so that the removal lasts; failures are ignored.
  fsync(quarantine);
}

bool SetJournalAside(int quarantine, dev_t device, ino_t inode, std::string* kept, std::string* why) {
  const std::string name = JournalName(device, inode);
  // Without the dot in front, so that people listing the quarantine see it.
  for (int number = 1;; ++number) {
    *kept = name.substr(1) + kSetAside + std::to_string(number);
    // RENAME_NOREPLACE never overwrites a journal that was set aside earlier; EEXIST moves on to
    // the next number, and any other error stops the loop.
    if (renameat2(quarantine, name.c_str(), quarantine, kept->c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST) return (*why = Reason("cannot set the cut's journal aside", errno)), false;
  }
  // The rename has already happened, so a failed sync is not reported.
  fsync(quarantine);
  return true;
}
