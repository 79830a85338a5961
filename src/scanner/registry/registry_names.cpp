#include "registry/registry_names.h"

#include <locale.h>
#include <wctype.h>

namespace {

// The Unicode upper case of the C library's UTF-8 locale, whatever the
// user's locale is; ASCII alone where that locale is missing.
wint_t UpperCase(wint_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 != static_cast<locale_t>(0)) return towupper_l(c, utf8);
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// The next character of `text` from `*at`: a code point, or a byte that
// does not begin a valid UTF-8 sequence, marked above the code points.
wint_t NextCharacter(std::string_view text, size_t* at) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(*at);
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  bool valid = length > 0 && *at + length <= text.size();
  unsigned code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; valid && i < length; ++i) {
    valid = (byte(*at + i) & 0xC0) == 0x80;
    code = code << 6 | (byte(*at + i) & 0x3F);
  }
  if (!valid || (length > 1 && code < 0x80)) {
    ++*at;
    return 0x110000 + lead;
  }
  *at += length;
  return code;
}

// The last part of `path` before `*end`; *end moves to the separator in
// front of it (0 when there is none).
std::string_view LastPart(std::string_view path, size_t* end) {
  const std::string_view head = path.substr(0, *end);
  const size_t slash = head.rfind('/');
  *end = slash == std::string_view::npos ? 0 : slash;
  return head.substr(slash == std::string_view::npos ? 0 : slash + 1);
}

}  // namespace

bool SameWindowsName(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (UpperCase(NextCharacter(a, &i)) != UpperCase(NextCharacter(b, &j))) return false;
  }
  return i == a.size() && j == b.size();
}

bool MayBeRegistryFile(std::string_view name) { return SameWindowsName(name, "SOFTWARE") || IsNineXRegistryName(name); }

bool IsSoftwareHivePath(std::string_view path) {
  size_t end = path.size();
  const std::string_view file = LastPart(path, &end);
  const std::string_view config = LastPart(path, &end);
  const std::string_view system32 = LastPart(path, &end);
  return SameWindowsName(file, "SOFTWARE") && SameWindowsName(config, "config") &&
         SameWindowsName(system32, "system32");
}

bool IsNineXRegistryName(std::string_view name) { return SameWindowsName(name, "SYSTEM.DAT"); }
