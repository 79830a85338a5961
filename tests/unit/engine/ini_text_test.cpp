/*
 * Checks AddLineToSection against text before and after, with every other byte kept. The line goes
 * at the end of the first section whose header matches case-insensitively, blanks around it
 * allowed, before any blank lines that end the section. Without such a section, header and line
 * are appended. Added lines end in CRLF, except in an LF file, and a missing final line end is
 * added first.
 */
#include "engine/ini_text.h"

#include <gtest/gtest.h>

namespace {

struct IniCase {
  const char* what;
  const char* before;
  const char* after;
};

TEST(AddLineToSection, InsertsIntoTheSectionAndKeepsEverythingElse) {
  const IniCase cases[] = {
      {"no file", "", "[rename]\r\nNUL=X\r\n"},
      {"no section", "[boot]\r\na=1\r\n", "[boot]\r\na=1\r\n[rename]\r\nNUL=X\r\n"},
      {"no section, no final line end", "[boot]\r\na=1", "[boot]\r\na=1\r\n[rename]\r\nNUL=X\r\n"},
      {"section in the middle", "[a]\r\nx=1\r\n[rename]\r\nC:\\N=C:\\O\r\n\r\n[b]\r\ny=2\r\n",
       "[a]\r\nx=1\r\n[rename]\r\nC:\\N=C:\\O\r\nNUL=X\r\n\r\n[b]\r\ny=2\r\n"},
      {"other NUL lines kept", "[rename]\r\nNUL=A\r\nNUL=B\r\n", "[rename]\r\nNUL=A\r\nNUL=B\r\nNUL=X\r\n"},
      {"LF line ends kept", "[a]\n[rename]\nNUL=A\n[b]\n", "[a]\n[rename]\nNUL=A\nNUL=X\n[b]\n"},
      {"no final line end", "[rename]\r\nNUL=A", "[rename]\r\nNUL=A\r\nNUL=X\r\n"},
      {"header alone without line end", "[rename]", "[rename]\r\nNUL=X\r\n"},
      {"empty section before another", "[rename]\r\n[b]\r\n", "[rename]\r\nNUL=X\r\n[b]\r\n"},
      {"case of the section name", "[ReNAME]\r\nNUL=A\r\n", "[ReNAME]\r\nNUL=A\r\nNUL=X\r\n"},
      {"blanks around the header", "  [rename]\t\r\n", "  [rename]\t\r\nNUL=X\r\n"},
      {"a longer name is another section", "[renamed]\r\nNUL=A\r\n", "[renamed]\r\nNUL=A\r\n[rename]\r\nNUL=X\r\n"},
      {"first of two sections", "[rename]\r\nNUL=A\r\n[rename]\r\nNUL=B\r\n",
       "[rename]\r\nNUL=A\r\nNUL=X\r\n[rename]\r\nNUL=B\r\n"},
      {"bytes kept as they are", "[b]\r\n; \xE4\xF6 note \r\n[rename]\r\n  NUL = A  \r\n",
       "[b]\r\n; \xE4\xF6 note \r\n[rename]\r\n  NUL = A  \r\nNUL=X\r\n"},
  };
  // Each case adds "NUL=X" to the "rename" section.
  for (const IniCase& c : cases) EXPECT_EQ(AddLineToSection(c.before, "rename", "NUL=X"), c.after) << c.what;
}

}  // namespace
