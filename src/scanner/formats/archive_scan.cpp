#include "formats/archive_scan.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/signature.h"

namespace {

bool EndsWith(const std::string& text, const char* end) {
  const size_t length = std::strlen(end);
  return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, end) == 0;
}

// An archive in a file, read with pread so that the descriptor is shared
// with nobody's offset, and seekable, so that the central directory gives
// every entry's size.
struct FileSource {
  int fd;
  off_t size;
  off_t at;
  char buffer[64 * 1024];
};

la_ssize_t ReadFile(struct archive*, void* data, const void** block) {
  FileSource* source = static_cast<FileSource*>(data);
  for (;;) {
    const ssize_t got = pread(source->fd, source->buffer, sizeof source->buffer, source->at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ARCHIVE_FATAL;
    source->at += got;
    *block = source->buffer;
    return got;
  }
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
class ZipScan {
 public:
  explicit ZipScan(ContainerReport* report) : report_(report) {}

  void File(int fd, const InnerPlace& place) {
    struct stat info;
    if (fstat(fd, &info) != 0) return Fail(place, std::string("cannot read: ") + std::strerror(errno));
    FileSource source{fd, info.st_size, 0, {}};
    struct archive* archive = New();
    archive_read_set_read_callback(archive, ReadFile);
    archive_read_set_seek_callback(archive, SeekFile);
    archive_read_set_skip_callback(archive, SkipFile);
    archive_read_set_callback_data(archive, &source);
    Read(archive, archive_read_open1(archive), place, 1);
  }

  void Bytes(const std::string& bytes, const InnerPlace& place, int depth) {
    struct archive* archive = New();
    Read(archive, archive_read_open_memory(archive, bytes.data(), bytes.size()), place, depth);
  }

 private:
  static struct archive* New() {
    struct archive* archive = archive_read_new();
    archive_read_support_format_zip(archive);
    return archive;
  }

  void Fail(const InnerPlace& place, const std::string& why) { report_->Failures.push_back({place, why}); }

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
    for (int count = 0;; ++count) {
      const int status = archive_read_next_header(archive, &entry);
      if (status == ARCHIVE_EOF) return;
      if (status < ARCHIVE_WARN) return Fail(place, std::string("cannot read the archive: ") + Error(archive));
      if (count == kMostArchiveEntries) return Fail(place, "too many entries, the rest not read");
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      InnerPlace inner = place;
      const char* name = archive_entry_pathname(entry);
      inner.Entries.push_back(name != nullptr ? name : "");
      Entry(archive, entry, inner, depth);
      if (spent_ > kMostArchiveBytesRead) return Fail(place, "too large to read whole, the rest not read");
    }
  }

  void Entry(struct archive* archive, struct archive_entry* entry, const InnerPlace& place, int depth) {
    const bool sized = archive_entry_size_is_set(entry) != 0;
    const int64_t size = archive_entry_size(entry);
    const bool candidate = sized && IsSignatureSize(static_cast<uint64_t>(size));
    const bool nested = EndsWith(place.Entries.back(), ".zip");
    if (!candidate && !nested) return;
    if (archive_entry_is_encrypted(entry)) return Fail(place, "encrypted, cannot be read");
    if (candidate) {
      std::string bytes;
      if (!ReadData(archive, static_cast<size_t>(size), &bytes, place)) return;
      if (bytes.size() != static_cast<size_t>(size)) return Fail(place, "shorter than its stated size");
      const char* detection = nullptr;
      if (CheckWormBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &detection) == kInfected) {
        report_->Finds.push_back({place, detection});
      }
      return;
    }
    if (depth >= kMostArchiveDepth) return Fail(place, "archive nested too deep, not read");
    std::string bytes;
    if (!ReadData(archive, kMostNestedArchiveBytes + 1, &bytes, place)) return;
    if (bytes.size() > kMostNestedArchiveBytes) return Fail(place, "archive too large to read, not read");
    Bytes(bytes, place, depth + 1);
  }

  // Reads at most `most` bytes of the entry's data. False after a failure.
  bool ReadData(struct archive* archive, size_t most, std::string* bytes, const InnerPlace& place) {
    char buffer[16 * 1024];
    while (bytes->size() < most) {
      const size_t want = std::min(sizeof buffer, most - bytes->size());
      const la_ssize_t got = archive_read_data(archive, buffer, want);
      if (got < 0) {
        Fail(place, std::string("cannot read: ") + Error(archive));
        return false;
      }
      if (got == 0) break;
      bytes->append(buffer, static_cast<size_t>(got));
      spent_ += static_cast<size_t>(got);
    }
    return true;
  }

  ContainerReport* report_;
  size_t spent_ = 0;
};

}  // namespace

void ScanZipFile(int fd, const InnerPlace& place, ContainerReport* report) { ZipScan(report).File(fd, place); }

void ScanZipBytes(const std::string& bytes, const InnerPlace& place, ContainerReport* report) {
  ZipScan(report).Bytes(bytes, place, 1);
}
