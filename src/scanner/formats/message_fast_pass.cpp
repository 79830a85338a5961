#include "formats/message_fast_pass.h"

#include <strings.h>

#include <cstddef>
#include <cstring>

#include "engine/signature.h"
#include "formats/header_field.h"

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

}  // namespace

bool NeedsNoParse(std::string_view message, bool archives) {
  if (archives || message.size() >= kScriptSize) return false;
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
  return ContentTypeFields(message) <= kMostPartDepth / 2;
}
