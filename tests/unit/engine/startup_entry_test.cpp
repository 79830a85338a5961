/*
 * Tests removal of the worm's startup value from the machine-wide Run key. The value name is built
 * from the system folder and "\tarvix.scr".
 */
#include "engine/startup_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"

namespace {

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Only the exact name under Run goes; similar names and the same name under RunOnce stay. A second
// call, with nothing left to find, changes nothing.
TEST(RemoveStartupEntry, DeletesOnlyTheWormsValue) {
  fake::Reset();
  fake::AddMachineValue(kRun, "C:\\WINDOWS\\SYSTEM\\tarvix.scr");
  fake::AddMachineValue(kRun, "Other");
  fake::AddMachineValue(kRun, "C:\\WINDOWS\\tarvix.scr");
  fake::AddMachineValue(kRun + "Once", "C:\\WINDOWS\\SYSTEM\\tarvix.scr");
  RemoveStartupEntry();
  EXPECT_FALSE(fake::HasMachineValue(kRun, "C:\\WINDOWS\\SYSTEM\\tarvix.scr"));
  EXPECT_TRUE(fake::HasMachineValue(kRun, "Other"));
  EXPECT_TRUE(fake::HasMachineValue(kRun, "C:\\WINDOWS\\tarvix.scr"));
  EXPECT_TRUE(fake::HasMachineValue(kRun + "Once", "C:\\WINDOWS\\SYSTEM\\tarvix.scr"));
  RemoveStartupEntry();  // a missing value changes nothing
  EXPECT_TRUE(fake::HasMachineValue(kRun, "Other"));
}

TEST(RemoveStartupEntry, MissingKeyIsNotCreated) {
  fake::Reset();
  RemoveStartupEntry();
  EXPECT_FALSE(fake::HasMachineKey(kRun));
}

// The system folder goes into a 4092-byte buffer with room left for
// "\tarvix.scr" (11 bytes) and the terminating zero.
struct FolderCase {
  size_t folderLength;  // 0: the call fails
  bool deleted;
};

TEST(RemoveStartupEntry, SystemFolderLengths) {
  const FolderCase cases[] = {{0, false}, {3, true}, {4080, true}, {4081, false}, {4091, false}, {5000, false}};
  // 4080 + 11 + 1 = 4092 fits exactly. At 4081 the total is 4093, so no name is built and the
  // value stays.
  for (const FolderCase& c : cases) {
    fake::Reset();
    // Each folder is "C:" followed by filler, giving exactly folderLength bytes.
    const std::string folder = c.folderLength == 0 ? "" : "C:" + std::string(c.folderLength - 2, 's');
    fake::SetSystemFolder(folder);
    fake::AddMachineValue(kRun, folder + "\\tarvix.scr");
    RemoveStartupEntry();
    EXPECT_EQ(fake::HasMachineValue(kRun, folder + "\\tarvix.scr"), !c.deleted) << c.folderLength;
  }
}

}  // namespace
