#include "formats/message_scan.h"

#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/archive_scan.h"
#include "formats/message_cost.h"
#include "formats/message_fast_pass.h"
#include "formats/uuencode_blocks.h"
#include "walk/memory_lane.h"

namespace {

class MessageScan {
 public:
  MessageScan(const ContainerSettings& settings, ContainerReport* report) : settings_(settings), report_(report) {
    budget_.Stop = settings.Stop;
  }

  // Takes the stream. Messages of an mbox are numbered from `firstNumber`.
  void Stream(GMimeStream* stream, bool mbox, int firstNumber = 1) {
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    g_mime_parser_set_format(parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    for (int number = firstNumber; !g_mime_parser_eos(parser) && !budget_.Stopped(); ++number) {
      GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
      if (message == nullptr) {
        InnerPlace place;
        place.MessageNumber = mbox ? number : 0;
        if (number == firstNumber || mbox) report_->Failures.push_back({place, "cannot be read as a message"});
        break;
      }
      InnerPlace place;
      place.MessageNumber = mbox ? number : 0;
      const char* id = g_mime_message_get_message_id(message);
      if (id != nullptr) place.MessageId = id;
      Object(g_mime_message_get_mime_part(message), place, 0);
      g_object_unref(message);
      if (!mbox) break;
    }
    g_object_unref(parser);
  }

 private:
  void Object(GMimeObject* object, const InnerPlace& place, int depth) {
    if (object == nullptr || budget_.Stopped() || budget_.Exhausted) return;
    if (depth > kMostPartDepth) {
      report_->Failures.push_back({place, "parts nested too deep, not read"});
      return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (inner != nullptr) Object(g_mime_message_get_mime_part(inner), place, depth + 1);
    } else if (GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      const int count = g_mime_multipart_get_count(multipart);
      for (int i = 0; i < count; ++i) Object(g_mime_multipart_get_part(multipart, i), place, depth + 1);
    } else if (GMIME_IS_PART(object)) {
      Part(GMIME_PART(object), place);
    }
  }

  void Part(GMimePart* part, InnerPlace place) {
    // A part too small to decode to the worm's smaller file is passed over,
    // unless it may be an archive, which compresses.
    const int64_t mostDecoded = MostDecodedSize(part);
    if (!settings_.Archives && mostDecoded < kScriptSize) return;
    // A big part waits for the run's one lane for big buffers.
    std::optional<BigBufferLane> lane;
    if (mostDecoded > static_cast<int64_t>(kBigBuffer)) lane.emplace();
    const char* name = g_mime_part_get_filename(part);
    if (name != nullptr) place.Attachment = name;
    // Enough for the worm's larger file, or for an archive when asked; of a
    // text, enough for either sent uuencoded in it (4 characters for 3 bytes).
    const size_t most = settings_.Archives ? kMostNestedArchiveBytes : kProgramSize;
    const bool text = IsText(part);
    std::string bytes;
    const bool decoded = Decode(part, std::min((text ? 2 * most : most) + 1, budget_.Left()), &bytes);
    budget_.Spent += bytes.size();
    if (!decoded) return report_->Failures.push_back({place, "cannot decode the part"});
    if (budget_.FirstSpent()) {
      return report_->Failures.push_back({place, "too much to decode in one message, the rest not read"});
    }
    if (text) {
      ForEachUuBlock(bytes, most + 1, [&](const std::string& file, const std::string& block) {
        ++report_->Candidates;
        InnerPlace inner = place;
        inner.Attachment = file;
        Judge(block, inner, most);
      });
    }
    Judge(std::move(bytes), place, most);
  }

  // The worm itself, or an archive to look into.
  void Judge(std::string bytes, const InnerPlace& place, size_t most) {
    const bool archive = settings_.Archives && IsArchive(bytes);
    if (archive || bytes.size() == kScriptSize || bytes.size() == kProgramSize) ++report_->Candidates;
    const char* detection = nullptr;
    if (CheckWormBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &detection) == kInfected) {
      report_->Finds.push_back({place, detection});
    } else if (archive) {
      if (bytes.size() > most) {
        report_->Failures.push_back({place, "archive too large to read, not read"});
      } else {
        ScanArchiveBytes(std::move(bytes), place, report_, &budget_);
      }
    }
  }

  // A text that may carry uuencoded blocks (a part sent as x-uuencode is
  // decoded whole already).
  static bool IsText(GMimePart* part) {
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    return type != nullptr && g_mime_content_type_is_type(type, "text", "*") &&
           g_mime_part_get_content_encoding(part) != GMIME_CONTENT_ENCODING_UUENCODE;
  }

  // The most bytes the part's content can decode to, from its encoded size:
  // base64 gives three bytes for four characters; no other encoding grows.
  static int64_t MostDecodedSize(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* encoded = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
    const int64_t length = encoded != nullptr ? g_mime_stream_length(encoded) : -1;
    // A length the stream cannot tell is no reason to pass the part over.
    if (length < 0) return INT64_MAX;
    return g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64 ? length / 4 * 3 + 3 : length;
  }

  // The part's content decoded, stopping once it holds `most` bytes. False
  // when the content could not be read.
  static bool Decode(GMimePart* part, size_t most, std::string* bytes) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (content == nullptr) return true;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (encoded == nullptr || g_mime_stream_reset(encoded) != 0) return false;
    GMimeStream* decoded = g_mime_stream_filter_new(encoded);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    GMimeFilter* decoder = g_mime_filter_basic_new(encoding, FALSE);
    if (decoder != nullptr) {
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded), decoder);
      g_object_unref(decoder);
    }
    char buffer[16 * 1024];
    bool read = true;
    while (bytes->size() < most) {
      const ssize_t got = g_mime_stream_read(decoded, buffer, sizeof buffer);
      if (got < 0) read = false;
      if (got <= 0) break;
      bytes->append(buffer, static_cast<size_t>(got));
    }
    g_object_unref(decoded);
    return read;
  }

  const ContainerSettings& settings_;
  ContainerReport* report_;
  // Shared by every part and archive of the file.
  ReadBudget budget_;
};

// False, with the failure on the report, when the messages are past the
// bounds of what the parser may build, or a stop was asked for. Messages of
// an mbox are numbered from `firstNumber`.
bool WithinCost(const MessageCost& cost, bool mbox, ContainerReport* report, int firstNumber = 1) {
  if (cost.Stopped) return false;
  if (cost.Why.empty()) return true;
  InnerPlace place;
  place.MessageNumber = mbox ? firstNumber - 1 + cost.MessageNumber : 0;
  report->Failures.push_back({place, cost.Why});
  return false;
}

}  // namespace

void StartMessageParsing() { g_mime_init(); }

void EndMessageParsing() { g_mime_shutdown(); }

namespace {

// A message up to this size is read in one call and parsed from memory.
constexpr size_t kMessageRead = 64 * 1024;

// A stream of GMime's own over a copy of `bytes`.
GMimeStream* StreamOver(std::string_view bytes) {
  return g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
}

// A descriptor of its own on `fd`, at `at`, for a stream; -1 with the
// failure on the report.
int OwnDescriptorAt(int fd, off_t at, const InnerPlace& place, ContainerReport* report) {
  const int own = dup(fd);
  if (own >= 0 && lseek(own, at, SEEK_SET) == at) return own;
  report->Failures.push_back({place, std::string("cannot read: ") + std::strerror(errno)});
  if (own >= 0) close(own);
  return -1;
}

}  // namespace

void ScanMessageFile(int fd, bool mbox, const ContainerSettings& settings, ContainerReport* report) {
  if (mbox) {
    // Split as the cut splits it, so that a find's number is the message the cut takes out.
    const bool read = ForEachMboxMessageRead(fd, [&](const MboxMessage& message, std::string_view bytes) {
      if (bytes.empty()) {
        ScanMboxMessage(fd, message, settings, report);
      } else {
        ScanMboxMessageBytes(bytes.substr(static_cast<size_t>(message.HeadersAt - message.Begin)), message, settings,
                             report);
      }
      return settings.Stop == nullptr || settings.Stop->load() == 0;
    });
    if (!read) report->Failures.push_back({InnerPlace{}, std::string("cannot be read: ") + std::strerror(errno)});
    return;
  }
  // Most messages are read whole at once; one with attachments, as large as
  // an mbox's message held in memory, at a second read.
  char buffer[kMessageRead];
  const ssize_t got = pread(fd, buffer, sizeof buffer, 0);
  if (got >= 0 && static_cast<size_t>(got) < sizeof buffer) {
    return ScanMessageInMemory(std::string_view(buffer, static_cast<size_t>(got)), settings, report);
  }
  struct stat info;
  if (got > 0 && fstat(fd, &info) == 0 && info.st_size <= static_cast<off_t>(kMostMboxMessageHeld)) {
    std::string whole(static_cast<size_t>(info.st_size), '\0');
    // A file that changed meanwhile is read as a stream instead.
    if (pread(fd, &whole[0], whole.size(), 0) == info.st_size) return ScanMessageInMemory(whole, settings, report);
  }
  if (!WithinCost(CountMessageCost(fd, 0, -1, mbox, settings.Stop), mbox, report)) return;
  const int own = OwnDescriptorAt(fd, 0, InnerPlace{}, report);
  if (own >= 0) MessageScan(settings, report).Stream(g_mime_stream_fs_new(own), mbox);
}

void ScanMessageInMemory(std::string_view bytes, const ContainerSettings& settings, ContainerReport* report) {
  if (!NeedsNoParse(bytes, settings.Archives)) ParseMessageBytes(bytes, settings, report);
}

namespace {

// One message of an mbox, streamed from its header on by `stream`: its finds
// and failures carry its number.
void ScanNumbered(const MboxMessage& message, const ContainerSettings& settings, ContainerReport* report,
                  const std::function<GMimeStream*()>& stream) {
  InnerPlace place;
  place.MessageNumber = message.Number;
  if (message.HeadersAt == message.End) {
    report->Failures.push_back({place, "cannot be read as a message"});
    return;
  }
  GMimeStream* const own = stream();
  if (own == nullptr) return;
  // One message from its header on, whatever "From " lines its body holds:
  // GMime's own mbox reading would part it at any of them and leave what
  // follows (an attachment) without its MIME structure.
  const size_t finds = report->Finds.size();
  const size_t failures = report->Failures.size();
  MessageScan(settings, report).Stream(own, false);
  for (size_t at = finds; at < report->Finds.size(); ++at) report->Finds[at].Place.MessageNumber = message.Number;
  for (size_t at = failures; at < report->Failures.size(); ++at) {
    report->Failures[at].Place.MessageNumber = message.Number;
  }
}

}  // namespace

void ScanMboxMessage(int fd, const MboxMessage& message, const ContainerSettings& settings, ContainerReport* report) {
  // A message that fits is read at once and judged from memory.
  const off_t size = message.End - message.HeadersAt;
  if (size > 0 && size <= static_cast<off_t>(kMboxBuffer)) {
    const std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    if (pread(fd, buffer.get(), static_cast<size_t>(size), message.HeadersAt) == size) {
      return ScanMboxMessageBytes(std::string_view(buffer.get(), static_cast<size_t>(size)), message, settings, report);
    }
  }
  // Counted as it is parsed: as one message.
  const MessageCost cost = CountMessageCost(fd, message.HeadersAt, message.End, false, settings.Stop);
  if (!WithinCost(cost, true, report, message.Number)) return;
  ScanNumbered(message, settings, report, [&]() -> GMimeStream* {
    InnerPlace place;
    place.MessageNumber = message.Number;
    const int own = OwnDescriptorAt(fd, message.HeadersAt, place, report);
    return own < 0 ? nullptr : g_mime_stream_fs_new_with_bounds(own, message.HeadersAt, message.End);
  });
}

void ScanMboxMessageBytes(std::string_view bytes, const MboxMessage& message, const ContainerSettings& settings,
                          ContainerReport* report) {
  if (NeedsNoParse(bytes, settings.Archives)) return;
  if (!WithinCost(CountMessageCost(bytes, false), true, report, message.Number)) return;
  ScanNumbered(message, settings, report, [bytes] { return StreamOver(bytes); });
}

void ParseMessageBytes(std::string_view bytes, const ContainerSettings& settings, ContainerReport* report) {
  if (WithinCost(CountMessageCost(bytes, false), false, report))
    MessageScan(settings, report).Stream(StreamOver(bytes), false);
}

void ScanMessageBytes(std::string bytes, bool mbox, const ContainerSettings& settings, ContainerReport* report) {
  if (!mbox && NeedsNoParse(bytes, settings.Archives)) return;
  if (!WithinCost(CountMessageCost(bytes, mbox), mbox, report)) return;
  GByteArray* array = g_byte_array_new();
  g_byte_array_append(array, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
  std::string().swap(bytes);
  MessageScan(settings, report).Stream(g_mime_stream_mem_new_with_byte_array(array), mbox);
}
