#include "formats/mime_outline.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/header_field.h"

namespace {

constexpr std::string_view kBlanks = " \t";
// Longer boundaries are left to the parse; mail programs write about 70.
constexpr size_t kMostBoundary = 200;

bool IsNoCase(std::string_view text, std::string_view word) {
  return text.size() == word.size() && strncasecmp(text.data(), word.data(), word.size()) == 0;
}

// A token of RFC 2045: printable ASCII but blanks and the special characters.
bool IsTokenByte(char c) { return c > ' ' && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr; }

// Boundary characters of RFC 2046 but the blank, and but '?', which might
// begin or end an encoded word.
bool IsBoundaryByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("'()+_,-./:=", c) != nullptr;
}

void SkipBlanks(std::string_view text, size_t* at) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t')) ++*at;
}

std::string_view Token(std::string_view text, size_t* at) {
  const size_t start = *at;
  while (*at < text.size() && IsTokenByte(text[*at])) ++*at;
  return text.substr(start, *at - start);
}

// A Content-Type value written plainly: a type and a subtype, then
// parameters, each a token, '=' and a token or a quoted string without
// escapes, blanks only around the separators. `boundary`: the one boundary
// parameter's value, empty when there is none. False for anything else
// (comments, encoded words, RFC 2231 parameters, two boundaries).
bool ReadContentType(std::string_view value, std::string_view* type, std::string_view* boundary) {
  size_t at = 0;
  SkipBlanks(value, &at);
  *type = Token(value, &at);
  if (type->empty() || at == value.size() || value[at] != '/') return false;
  ++at;
  if (Token(value, &at).empty()) return false;
  *boundary = {};
  bool boundaryFound = false;
  for (;;) {
    SkipBlanks(value, &at);
    if (at == value.size()) return true;
    if (value[at] != ';') return false;
    ++at;
    SkipBlanks(value, &at);
    if (at == value.size()) return true;
    const std::string_view name = Token(value, &at);
    if (name.empty() || name.find('*') != std::string_view::npos || at == value.size() || value[at] != '=') {
      return false;
    }
    ++at;
    std::string_view parameter;
    if (at < value.size() && value[at] == '"') {
      const size_t close = value.find('"', at + 1);
      if (close == std::string_view::npos) return false;
      parameter = value.substr(at + 1, close - at - 1);
      for (const char c : parameter) {
        if (c < ' ' || c >= 0x7F || c == '\\') return false;
      }
      at = close + 1;
    } else {
      parameter = Token(value, &at);
      if (parameter.empty()) return false;
    }
    if (!IsNoCase(name, "boundary")) continue;
    if (boundaryFound || parameter.empty() || parameter.size() > kMostBoundary) return false;
    for (const char c : parameter) {
      if (!IsBoundaryByte(c)) return false;
    }
    boundaryFound = true;
    *boundary = parameter;
  }
}

// What a header block says of its part, read for sure.
struct HeaderBlock {
  size_t End = std::string_view::npos;  // where its content begins, after the empty line
  int ContentTypes = 0;
  std::string ContentType;  // its value, folds kept as GMime unfolds them
  int Encodings = 0;
  std::string_view Encoding;  // the value of a one-line field only
  bool EncodingFolded = false;
};

// The header block at the start of `bytes`: every line a field or a fold
// of one, up to an empty line. False when not sure.
bool ReadHeaderBlock(std::string_view bytes, HeaderBlock* block) {
  enum { kNone, kType, kEncoding } last = kNone;
  bool first = true;
  for (size_t at = 0;;) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return false;
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      block->End = at;
      return !first;
    }
    if (line.size() >= kLongestHeaderLine || line.find('\r') != std::string_view::npos ||
        std::memchr(line.data(), '\0', line.size()) != nullptr) {
      return false;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (first || line.find_first_not_of(kBlanks) == std::string_view::npos) return false;
      if (last == kType) block->ContentType.append(line);
      if (last == kEncoding) block->EncodingFolded = true;
      continue;
    }
    const std::string_view name = HeaderFieldName(line);
    if (name.empty()) return false;
    first = false;
    last = kNone;
    if (IsField(name, "content-type")) {
      ++block->ContentTypes;
      block->ContentType.assign(HeaderFieldValue(line));
      last = kType;
    } else if (IsField(name, "content-transfer-encoding")) {
      ++block->Encodings;
      block->Encoding = HeaderFieldValue(line);
      last = kEncoding;
    }
  }
}

LeafPart::Encoding EncodingOf(const HeaderBlock& block) {
  if (block.Encodings == 0) return LeafPart::Encoding::Plain;
  if (block.Encodings > 1 || block.EncodingFolded) return LeafPart::Encoding::Other;
  std::string_view value = block.Encoding;
  value.remove_prefix(std::min(value.find_first_not_of(kBlanks), value.size()));
  value.remove_suffix(value.size() - (value.find_last_not_of(kBlanks) + 1));
  if (IsNoCase(value, "base64")) return LeafPart::Encoding::Base64;
  if (IsNoCase(value, "quoted-printable")) return LeafPart::Encoding::QuotedPrintable;
  if (IsNoCase(value, "7bit") || IsNoCase(value, "8bit") || IsNoCase(value, "binary")) {
    return LeafPart::Encoding::Plain;
  }
  return LeafPart::Encoding::Other;
}

// Where the next line after `from` that begins with `delimiter` (after its
// line end) begins, or the end of `text`.
size_t NextLine(std::string_view text, const std::string& delimiter, size_t from) {
  const void* found = memmem(text.data() + from, text.size() - from, delimiter.data(), delimiter.size());
  return found == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1;
}

// A part of the multipart: one leaf, by its header.
bool ReadLeaf(std::string_view part, LeafPart* leaf) {
  HeaderBlock block;
  if (!ReadHeaderBlock(part, &block) || block.ContentTypes > 1) return false;
  leaf->Text = true;
  if (block.ContentTypes == 1) {
    std::string_view type, boundary;
    if (!ReadContentType(block.ContentType, &type, &boundary)) return false;
    if (IsNoCase(type, "multipart") || IsNoCase(type, "message")) return false;
    leaf->Text = IsNoCase(type, "text");
  }
  leaf->Coding = EncodingOf(block);
  leaf->Content = part.substr(block.End);
  return true;
}

}  // namespace

bool HeaderLinesShort(std::string_view message) {
  for (size_t at = 0; at < message.size();) {
    const size_t end = std::min(message.find('\n', at), message.size());
    if (end - at >= kLongestHeaderLine) return false;
    if (end == at || (end == at + 1 && message[at] == '\r')) return true;
    at = end + 1;
  }
  return true;
}

bool ReadLeaves(std::string_view message, std::vector<LeafPart>* leaves) {
  leaves->clear();
  HeaderBlock top;
  if (!ReadHeaderBlock(message, &top) || top.ContentTypes > 1) return false;
  std::string_view type, boundary;
  if (top.ContentTypes == 1 && !ReadContentType(top.ContentType, &type, &boundary)) return false;
  // A message of one part (text/plain when no type is named) is one leaf.
  if (top.ContentTypes == 0 || !IsNoCase(type, "multipart")) {
    if (IsNoCase(type, "message")) return false;
    LeafPart leaf;
    leaf.Text = top.ContentTypes == 0 || IsNoCase(type, "text");
    leaf.Coding = EncodingOf(top);
    leaf.Content = message.substr(top.End);
    leaves->push_back(leaf);
    return true;
  }
  // A digest's parts are messages by default.
  std::string_view subtype = top.ContentType;
  subtype.remove_prefix(subtype.find('/') + 1);
  if (EncodingOf(top) != LeafPart::Encoding::Plain || boundary.empty() ||
      (subtype.size() >= 6 && strncasecmp(subtype.data(), "digest", 6) == 0)) {
    return false;
  }

  // Every line that begins with "--" and the boundary is the boundary line
  // or the closing one exactly; anything longer GMime might take for either.
  const std::string_view body = message.substr(top.End);
  const std::string delimiter = "\n--" + std::string(boundary);
  size_t partAt = std::string_view::npos;
  for (size_t lineAt = body.substr(0, delimiter.size() - 1) == std::string_view(delimiter).substr(1)
                           ? 0
                           : NextLine(body, delimiter, 0);
       lineAt < body.size(); lineAt = NextLine(body, delimiter, lineAt)) {
    const size_t end = std::min(body.find('\n', lineAt), body.size());
    std::string_view rest = body.substr(lineAt + delimiter.size() - 1, end - lineAt - (delimiter.size() - 1));
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    if (!rest.empty() && rest != "--") return false;
    if (partAt != std::string_view::npos) {
      LeafPart leaf;
      if (!ReadLeaf(body.substr(partAt, lineAt - partAt), &leaf)) return false;
      leaves->push_back(leaf);
    }
    // What follows the closing line is the epilogue, which is no part.
    if (rest == "--") return true;
    partAt = end + 1;
  }
  // No boundary at all, or a last part that runs to the end.
  if (partAt == std::string_view::npos || partAt > body.size()) return false;
  LeafPart leaf;
  if (!ReadLeaf(body.substr(partAt), &leaf)) return false;
  leaves->push_back(leaf);
  return true;
}
