#include "formats/message_fast_pass.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/signature.h"
#include "formats/archive_magic.h"
#include "formats/container.h"
#include "formats/header_field.h"
#include "formats/message_cost.h"
#include "formats/mime_outline.h"
#include "formats/plain_base64.h"
#include "formats/plain_quoted_printable.h"

namespace {

constexpr std::string_view kContentType = "content-type";

// Content-Type fields, or more: every colon after "Content-Type" and blanks.
int ContentTypeFields(std::string_view message) {
  int count = 0;
  const char* const begin = message.data();
  const char* const end = begin + message.size();
  for (const char* colon = begin; (colon = static_cast<const char*>(std::memchr(colon, ':', end - colon))); ++colon) {
    const char* name = colon;
    while (name > begin && (name[-1] == ' ' || name[-1] == '\t')) --name;
    if (name - begin >= static_cast<std::ptrdiff_t>(kContentType.size()) &&
        strncasecmp(name - kContentType.size(), kContentType.data(), kContentType.size()) == 0) {
      ++count;
    }
  }
  return count;
}

// How many of the first `positions` positions `matches`, counted in runs
// whose counts fit a byte, without branches, so that the compiler reads
// many bytes a step.
template <typename Match>
size_t CountPositions(size_t positions, const Match& matches) {
  size_t count = 0;
  for (size_t run = 0; run < positions; run += 255) {
    uint8_t runCount = 0;
    const size_t end = std::min(positions, run + 255);
    for (size_t at = run; at < end; ++at) runCount += matches(at);
    count += runCount;
  }
  return count;
}

// Whether the parser's bounds cannot be passed: no more header lines than
// the message has lines, no more parts than lines that begin with "--".
bool WithinParserBounds(std::string_view message) {
  const char* const bytes = message.data();
  const size_t lines = CountPositions(message.size(), [bytes](size_t at) { return bytes[at] == '\n'; }) + 1;
  if (lines <= static_cast<size_t>(kMostMessageParts)) return true;
  if (lines > static_cast<size_t>(kMostHeaderLines)) return false;
  const size_t dashed =
      (message.substr(0, 2) == "--") +
      CountPositions(message.size() - std::min<size_t>(message.size(), 2), [bytes](size_t at) {
        return static_cast<uint8_t>((bytes[at] == '\n') & (bytes[at + 1] == '-') & (bytes[at + 2] == '-'));
      });
  return dashed <= static_cast<size_t>(kMostMessageParts);
}

// Whether a decoded size between `least` and `most` can be neither file's.
bool NoWormSizeWithin(size_t least, size_t most) {
  for (const size_t size : {size_t{kScriptSize}, size_t{kProgramSize}}) {
    if (least <= size && size <= most) return false;
  }
  return true;
}

// How far GMime's content of a part may fall short of the content read here:
// the line end before the boundary line is the boundary's.
constexpr size_t kBoundaryLineEnd = 2;
// How far the decoded size of plain base64 is taken to be uncertain (a last
// group without its '=', cut short): well past what any decoder differs by.
constexpr size_t kBase64Slack = 3;

// Whether the parse surely finds nothing in `leaf`.
bool LeafNeedsNoLook(const LeafPart& leaf, bool archives) {
  const std::string_view content = leaf.Content;
  // The most the parse takes it to decode to (from its length, which is no
  // more than the content's here): a smaller part it never decodes.
  const size_t mostDecoded = leaf.Coding == LeafPart::Encoding::Base64 ? content.size() / 4 * 3 + 3 : content.size();
  if (!archives && mostDecoded < kScriptSize) return true;
  const size_t least = content.size() - std::min(content.size(), kBoundaryLineEnd);
  switch (leaf.Coding) {
    case LeafPart::Encoding::Plain:
      // A text is searched for uuencoded blocks, each of which begins so.
      if (leaf.Text && content.find("begin ") != std::string_view::npos) return false;
      return NoWormSizeWithin(least, content.size()) && !(archives && IsArchive(content));
    case LeafPart::Encoding::Base64: {
      size_t characters = 0;
      if (leaf.Text || !CountPlainBase64(content, &characters)) return false;
      const size_t size = Base64DecodedSize(characters);
      if (!NoWormSizeWithin(size - std::min(size, kBase64Slack), size + kBase64Slack)) return false;
      if (!archives) return true;
      // Its first bytes, and the bytes where an ISO image's mark lies.
      return !IsArchiveStart(DecodePlainBase64(content, 0, kArchiveHeadSize)) &&
             !IsIsoMark(DecodePlainBase64(content, kIsoMarkAt, 5));
    }
    case LeafPart::Encoding::QuotedPrintable: {
      std::string decoded;
      if (!DecodePlainQuotedPrintable(content, &decoded)) return false;
      if (leaf.Text && decoded.find("begin ") != std::string::npos) return false;
      // A decoder may end its lines without their carriage returns.
      const size_t returns = static_cast<size_t>(std::count(decoded.begin(), decoded.end(), '\r'));
      const size_t fewest = decoded.size() - std::min(decoded.size(), returns + kBoundaryLineEnd);
      if (!NoWormSizeWithin(fewest, decoded.size())) return false;
      if (!archives) return true;
      if (IsArchive(decoded)) return false;
      decoded.erase(std::remove(decoded.begin(), decoded.end(), '\r'), decoded.end());
      return !IsArchive(decoded);
    }
    case LeafPart::Encoding::Other:
      break;
  }
  return false;
}

}  // namespace

bool NeedsNoParse(std::string_view message, bool archives) {
  // GMime reads no message where the first line is no field; a "From " line
  // on top it passes over, so the header is judged by the next: left to it.
  std::string_view first = message.substr(0, message.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.substr(0, 5) == "From " || first.substr(0, 6) == ">From " || HeaderFieldName(first).empty()) {
    return false;
  }
  // Nor where its header runs into the end of the bytes: a last line cut
  // short that is no field fails the parse.
  if (message.find("\n\n") == std::string_view::npos && message.find("\n\r\n") == std::string_view::npos) {
    return false;
  }
  // Each level of parts is a multipart or a message, named by a Content-Type
  // field, but for the messages of a digest (named by the digest's field): a
  // part below the deepest followed needs more than half that many fields.
  if (!archives && message.size() < kScriptSize) {
    return ContentTypeFields(message) <= kMostPartDepth / 2 && HeaderLinesShort(message);
  }
  // An outline read here nests no deeper than a multipart's leaves.
  if (message.size() >= kMostBytesReadInside || !WithinParserBounds(message)) return false;
  std::vector<LeafPart> leaves;
  if (!ReadLeaves(message, &leaves)) return false;
  return std::all_of(leaves.begin(), leaves.end(),
                     [archives](const LeafPart& leaf) { return LeafNeedsNoLook(leaf, archives); });
}
