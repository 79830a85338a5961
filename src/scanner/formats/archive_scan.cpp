#include "formats/archive_scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/seven_zip_header.h"
#include "formats/zip_directory.h"
#include "walk/memory_lane.h"

namespace {

bool IsZip(const unsigned char* head, size_t size) { return size >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0; }

// An archive in a file, read with pread so that the descriptor is shared
// with nobody's offset, and seekable, so that a zip's central directory
// gives every entry's size; seen through the plan of its directory.
struct FileSource {
  int fd;
  off_t size;
  off_t at;
  ZipDirectoryPlan plan;
  unsigned char buffer[64 * 1024];
};

ssize_t ReadAtOffset(int fd, uint64_t offset, unsigned char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

la_ssize_t ReadFile(struct archive*, void* data, const void** block) {
  FileSource* source = static_cast<FileSource*>(data);
  const ssize_t got =
      ReadAtOffset(source->fd, static_cast<uint64_t>(source->at), source->buffer, sizeof source->buffer);
  if (got < 0) return ARCHIVE_FATAL;
  ApplyZipPlan(source->plan, static_cast<uint64_t>(source->at), source->buffer, static_cast<size_t>(got));
  source->at += got;
  *block = source->buffer;
  return got;
}

la_int64_t SeekFile(struct archive*, void* data, la_int64_t offset, int whence) {
  FileSource* source = static_cast<FileSource*>(data);
  const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->at : source->size;
  if (base + offset < 0) return ARCHIVE_FATAL;
  source->at = base + offset;
  return source->at;
}

la_int64_t SkipFile(struct archive*, void* data, la_int64_t request) {
  FileSource* source = static_cast<FileSource*>(data);
  source->at += request;
  return request;
}

// One archive and everything inside it, within one budget.
class ArchiveScan {
 public:
  ArchiveScan(ContainerReport* report, ReadBudget* budget) : report_(report), budget_(*budget) {}

  void File(int fd, const InnerPlace& place) {
    struct stat info;
    if (fstat(fd, &info) != 0) return Fail(place, std::string("cannot read: ") + std::strerror(errno));
    FileSource source{fd, info.st_size, 0, {}, {}};
    unsigned char head[4];
    if (IsZip(head, static_cast<size_t>(std::max<ssize_t>(0, ReadAtOffset(fd, 0, head, sizeof head))))) {
      source.plan = PlanZipDirectory(
          [fd](uint64_t offset, unsigned char* buffer, size_t size) { return ReadAtOffset(fd, offset, buffer, size); },
          static_cast<uint64_t>(info.st_size), kMostArchiveEntries);
    }
    if (source.plan.TooManyEntries) return Fail(place, "too many entries, not read");
    const ReadAt read = [fd](uint64_t offset, unsigned char* buffer, size_t size) {
      return ReadAtOffset(fd, offset, buffer, size);
    };
    std::optional<BigBufferLane> lane;
    if (!AdmitSevenZip(read, static_cast<uint64_t>(info.st_size), place, &lane)) return;
    struct archive* archive = New();
    archive_read_set_read_callback(archive, ReadFile);
    archive_read_set_seek_callback(archive, SeekFile);
    archive_read_set_skip_callback(archive, SkipFile);
    archive_read_set_callback_data(archive, &source);
    Read(archive, archive_read_open1(archive), place, 1);
  }

  // Takes the bytes, which the directory's plan rewrites in place.
  void Bytes(std::string bytes, const InnerPlace& place, int depth) {
    unsigned char* data = reinterpret_cast<unsigned char*>(bytes.data());
    const ReadAt copy = ReadAtBytes(bytes);
    std::optional<BigBufferLane> lane;
    if (!AdmitSevenZip(copy, bytes.size(), place, &lane)) return;
    if (IsZip(data, bytes.size())) {
      const ZipDirectoryPlan plan = PlanZipDirectory(copy, bytes.size(), kMostArchiveEntries);
      if (plan.TooManyEntries) return Fail(place, "too many entries, not read");
      ApplyZipPlan(plan, 0, data, bytes.size());
    }
    struct archive* archive = New();
    Read(archive, archive_read_open_memory(archive, bytes.data(), bytes.size()), place, depth);
  }

 private:
  // The archives that carry files between Windows machines, the compressions
  // over them, one compressed file ("raw"), and an empty compressed file.
  static struct archive* New() {
    struct archive* archive = archive_read_new();
    for (auto format :
         {archive_read_support_format_zip, archive_read_support_format_7zip, archive_read_support_format_rar,
          archive_read_support_format_rar5, archive_read_support_format_cab, archive_read_support_format_tar,
          archive_read_support_format_cpio, archive_read_support_format_iso9660, archive_read_support_format_raw,
          archive_read_support_format_empty, archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
          archive_read_support_filter_xz, archive_read_support_filter_zstd}) {
      format(archive);
    }
    return archive;
  }

  void Fail(const InnerPlace& place, const std::string& why) { report_->Failures.push_back({place, why}); }

  // libarchive holds a 7z's whole header while it reads the archive: one
  // too large is refused, and a big one waits for the lane. False, with the
  // failure, when refused.
  bool AdmitSevenZip(const ReadAt& read, uint64_t size, const InnerPlace& place, std::optional<BigBufferLane>* lane) {
    const uint64_t header = SevenZipHeaderSize(read, size);
    if (header > kMostSevenZipHeader) {
      Fail(place, "header too large (over 32 MiB unpacked), not read");
      return false;
    }
    if (header > kBigBuffer) lane->emplace();
    return true;
  }

  void Read(struct archive* archive, int opened, const InnerPlace& place, int depth) {
    if (opened != ARCHIVE_OK) {
      Fail(place, std::string("cannot read the archive: ") + Error(archive));
    } else {
      Entries(archive, place, depth);
    }
    archive_read_free(archive);
  }

  // libarchive's own words, without the line end some of them carry.
  static std::string Error(struct archive* archive) {
    const char* said = archive_error_string(archive);
    std::string text = said != nullptr ? said : "damaged";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  void Entries(struct archive* archive, const InnerPlace& place, int depth) {
    struct archive_entry* entry = nullptr;
    for (int count = 0; !broken_ && !budget_.Exhausted && !budget_.Stopped(); ++count) {
      const int status = archive_read_next_header(archive, &entry);
      if (status == ARCHIVE_EOF) return;
      if (status < ARCHIVE_WARN) return Fail(place, std::string("cannot read the archive: ") + Error(archive));
      if (count == kMostArchiveEntries) return Fail(place, "too many entries, the rest not read");
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;
      InnerPlace inner = place;
      const char* name = archive_entry_pathname(entry);
      inner.Entries.push_back(name != nullptr ? name : "");
      Entry(archive, entry, inner, depth);
      if (budget_.FirstSpent()) return Fail(place, "too large to read whole, the rest not read");
    }
  }

  void Entry(struct archive* archive, struct archive_entry* entry, const InnerPlace& place, int depth) {
    const bool sized = archive_entry_size_is_set(entry) != 0;
    const uint64_t size = static_cast<uint64_t>(archive_entry_size(entry));
    // Read whole as the worm is: an entry of one of its sizes, or of a size not stated.
    const bool candidate = !sized || IsSignatureSize(size);
    if (archive_entry_is_encrypted(entry)) {
      if (candidate) Fail(place, "encrypted, cannot be read");
      return;
    }
    std::string bytes;
    if (!ReadData(archive, candidate ? kProgramSize + 1 : kArchiveHeadSize, &bytes, place)) return;
    // An ISO image says what it is 32 KiB in: read on only when it may be one.
    if (!candidate && MayBeIsoStart(bytes) && !ReadData(archive, kIsoMarkAt + 5, &bytes, place)) return;
    if (IsArchive(bytes)) return Nested(archive, std::move(bytes), place, depth);
    if (candidate && sized && bytes.size() != size) {
      return Fail(place, bytes.size() < size ? "shorter than its stated size" : "longer than its stated size");
    }
    if (!candidate || !IsSignatureSize(bytes.size()) || !EndsHere(archive, place)) return;
    const char* detection = nullptr;
    if (CheckWormBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &detection) == kInfected) {
      report_->Finds.push_back({place, detection});
    }
  }

  // An archive inside, followed by its content: `bytes` holds its start.
  void Nested(struct archive* archive, std::string bytes, const InnerPlace& place, int depth) {
    if (depth >= kMostArchiveDepth) return Fail(place, "archive nested too deep, not read");
    // Held while the archive inside is read and looked into.
    const BigBufferLane lane;
    if (!ReadData(archive, kMostNestedArchiveBytes + 1, &bytes, place)) return;
    if (bytes.size() > kMostNestedArchiveBytes) return Fail(place, "archive too large to read, not read");
    Bytes(std::move(bytes), place, depth + 1);
  }

  // A read that failed; after a fatal one the archive is not read on.
  void Failed(struct archive* archive, la_ssize_t status, const InnerPlace& place) {
    Fail(place, std::string("cannot read: ") + Error(archive));
    broken_ = broken_ || status == ARCHIVE_FATAL;
  }

  // Whether the entry's data ends here, as its header says: libarchive
  // compares the stored CRC-32 and size once the end is read.
  bool EndsHere(struct archive* archive, const InnerPlace& place) {
    char more;
    const la_ssize_t got = archive_read_data(archive, &more, 1);
    if (got < 0) Failed(archive, got, place);
    if (got > 0) Fail(place, "longer than its stated size");
    return got == 0;
  }

  // Reads on, until `most` bytes are held or the entry ends. False after a
  // failure, which is on the report.
  bool ReadData(struct archive* archive, size_t most, std::string* bytes, const InnerPlace& place) {
    char buffer[16 * 1024];
    while (bytes->size() < most) {
      if (budget_.Stopped()) {
        broken_ = true;  // the run stops: nothing more is read or said
        return false;
      }
      const size_t want = std::min(sizeof buffer, most - bytes->size());
      const la_ssize_t got = archive_read_data(archive, buffer, want);
      if (got < 0) {
        Failed(archive, got, place);
        return false;
      }
      if (got == 0) break;
      bytes->append(buffer, static_cast<size_t>(got));
      budget_.Spent += static_cast<size_t>(got);
    }
    return true;
  }

  ContainerReport* report_;
  ReadBudget& budget_;
  bool broken_ = false;
};

}  // namespace

void ScanArchiveFile(int fd, const InnerPlace& place, ContainerReport* report, ReadBudget* budget) {
  ArchiveScan(report, budget).File(fd, place);
}

void ScanArchiveBytes(std::string bytes, const InnerPlace& place, ContainerReport* report, ReadBudget* budget) {
  ArchiveScan(report, budget).Bytes(std::move(bytes), place, 1);
}
