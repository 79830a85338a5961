#include "controls/hand_cursor_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"

namespace {

struct PathCase {
  const char* name;
  size_t folderLength;  // as GetWindowsDirectoryA reports it
  bool fits;
};

// "\winhlp32.exe" is 13 characters; with its NUL a folder of 246 leaves the
// 260-byte buffer full.
const PathCase kPathCases[] = {
    {"usual folder", 10, true},
    {"folder of 246", 246, true},
    {"folder of 247", 247, false},
    {"folder of 259", 259, false},
    {"folder did not fit", 300, false},
    {"no folder", 0, false},
};

class HandCursorPathTable : public testing::TestWithParam<PathCase> {};

// The buffer is exactly 260 bytes on the heap, so a write past it is caught
// by AddressSanitizer.
TEST_P(HandCursorPathTable, AppendsTheModuleOnlyWhenItFits) {
  const PathCase& c = GetParam();
  std::vector<char> buffer(260, '#');
  const std::string folder = std::string("C:\\").append(c.folderLength > 3 ? c.folderLength - 3 : 0, 'w');
  if (c.folderLength < buffer.size()) {
    folder.copy(buffer.data(), c.folderLength);
    buffer[c.folderLength] = '\0';
  }
  const std::vector<char> before = buffer;

  ASSERT_EQ(MakeHandCursorModulePath(buffer.data(), buffer.size(), c.folderLength), c.fits);
  if (c.fits) {
    EXPECT_EQ(std::string(buffer.data()), folder.substr(0, c.folderLength) + "\\winhlp32.exe");
  } else {
    EXPECT_EQ(buffer, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, HandCursorPathTable, testing::ValuesIn(kPathCases), CaseName<PathCase>);

}  // namespace
