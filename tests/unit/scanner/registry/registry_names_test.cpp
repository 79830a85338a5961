// Names as Windows matches them, and the registry files known by where they lie.
#include "registry/registry_names.h"

#include <gtest/gtest.h>

namespace {

TEST(RegistryNames, SameWindowsNameIgnoresCaseOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Case folding covers ASCII, accented Latin and Cyrillic letters. A different accent, a trailing
  // space, a missing character or a cut sequence gives a mismatch, and a byte that is not UTF-8
  // matches only itself.
  const Case cases[] = {
      {"C:\\WINDOWS\\system32\\tarvix.scr", "c:\\windows\\SYSTEM32\\TARVIX.SCR", true},
      {"C:\\Wíndows", "c:\\WÍNDOWS", true},
      {"ΣΥΣΤΗΜΑ", "σύστημα", false},  // another accent: another letter
      {"система", "СИСТЕМА", true},
      {"tarvix.scr", "tarvix.scr ", false},
      {"tarvix.scr", "tarvix.sc", false},
      {"", "", true},
      {"a\xff", "A\xff", true},  // a byte that is not UTF-8 is itself
      {"a\xff", "a\xfe", false},
      {"\xc3\xa9", "\xc3", false},  // a sequence cut short
  };
  for (const Case& c : cases) {
    // Every pair is checked both ways round, so the match must be symmetric.
    EXPECT_EQ(SameWindowsName(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameWindowsName(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(RegistryNames, SoftwareHiveIsKnownByItsFolders) {
  struct Case {
    const char* path;
    bool hive;
  };
  // True only when the last three parts are system32, config and SOFTWARE, in any case. An
  // extension, another file, SysWOW64, an extra RegBack level or fewer than three parts gives
  // false.
  const Case cases[] = {
      {"/mnt/windows/Windows/System32/config/SOFTWARE", true},
      {"/mnt/windows/WINNT/system32/CONFIG/software", true},
      {"system32/config/SOFTWARE", true},
      {"/mnt/windows/Windows/System32/config/SOFTWARE.LOG1", false},
      {"/mnt/windows/Windows/System32/config/SYSTEM", false},
      {"/mnt/windows/Windows/System32/SOFTWARE", false},
      {"/mnt/windows/Windows/SysWOW64/config/SOFTWARE", false},
      {"/mnt/windows/Windows/System32/config/RegBack/SOFTWARE", false},
      {"config/SOFTWARE", false},
      {"SOFTWARE", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSoftwareHivePath(c.path), c.hive) << c.path;
}

TEST(RegistryNames, OnlyRegistryNamesAreLookedAt) {
  // SOFTWARE is accepted in any case, but not with a suffix added. IsNineXRegistryName accepts
  // SYSTEM.DAT and not USER.DAT.
  EXPECT_TRUE(MayBeRegistryFile("SOFTWARE"));
  EXPECT_TRUE(MayBeRegistryFile("Software"));
  EXPECT_TRUE(MayBeRegistryFile("system.dat"));
  EXPECT_TRUE(IsNineXRegistryName("SYSTEM.DAT"));
  EXPECT_FALSE(IsNineXRegistryName("USER.DAT"));
  EXPECT_FALSE(MayBeRegistryFile("SOFTWARE.tarvix-before"));
  EXPECT_FALSE(MayBeRegistryFile("SYSTEM"));
  EXPECT_FALSE(MayBeRegistryFile("setup.exe"));
}

}  // namespace
