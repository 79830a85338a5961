#include "archive_magic.h"

namespace {

using namespace std::string_view_literals;

bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

bool IsArchiveStart(std::string_view head) {
  // Magic numbers long enough that no text begins with them by chance.
  static constexpr std::string_view kStarts[] = {
      "PK\x03\x04"sv,          // zip
      "7z\xBC\xAF\x27\x1C"sv,  // 7z
      "Rar!\x1A\x07"sv,        // rar 4 and 5
      "MSCF\0\0\0\0"sv,        // cab
      "070701"sv,
      "070702"sv,
      "070707"sv,        // cpio, new and portable
      "\x1F\x8B\x08"sv,  // gzip, deflated
      "\xFD"
      "7zXZ\0"sv,            // xz
      "\x28\xB5\x2F\xFD"sv,  // zstd
  };
  for (const std::string_view start : kStarts) {
    if (StartsWith(head, start)) return true;
  }
  // bzip2: "BZh", the block size, and the first block's magic number.
  if (head.size() >= 10 && StartsWith(head, "BZh") && head[3] >= '1' && head[3] <= '9' &&
      head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59"sv) {
    return true;
  }
  return head.size() >= 262 && head.substr(257, 5) == "ustar";
}

bool IsIsoMark(std::string_view mark) { return mark == "CD001"; }

bool IsArchive(std::string_view bytes) {
  return IsArchiveStart(bytes) || (bytes.size() > kIsoMarkAt && IsIsoMark(bytes.substr(kIsoMarkAt, 5)));
}

bool MayBeIsoStart(std::string_view head) {
  return head.size() == kArchiveHeadSize && head.find_first_not_of('\0') == std::string_view::npos;
}
