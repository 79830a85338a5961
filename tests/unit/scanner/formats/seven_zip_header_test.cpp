// A 7z's header size, read from the few bytes in front of it, in 7z files
// that the real 7z program makes: packed headers and plain ones.
#include "formats/seven_zip_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class SevenZipHeaderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v 7z >/dev/null") != 0) GTEST_SKIP() << "7z (p7zip-full) is not installed";
    char folder[] = "/tmp/tarvix-7z.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // 3,000 entries with names of 40 characters: a header of well over 100 KB unpacked.
    const std::string make = "cd " + folder_ + " && mkdir src && cd src && for i in $(seq 1000 3999); do " +
                             "echo $i > entry-with-a-long-name-of-forty-bytes-$i; done";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  void TearDown() override {
    if (!folder_.empty()) std::system(("rm -rf " + folder_).c_str());
  }

  // The header size of the 7z that `7z a OPTIONS` makes of the entries.
  uint64_t HeaderSizeOf(const std::string& options) {
    const std::string archive = folder_ + "/a" + std::to_string(++made_) + ".7z";
    const std::string make = "cd " + folder_ + " && 7z a -bd -bso0 " + options + " " + archive + " src";
    EXPECT_EQ(std::system(make.c_str()), 0);
    std::ifstream in(archive, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return SevenZipHeaderSize(ReadAtBytes(bytes), bytes.size());
  }

  std::string folder_;
  int made_ = 0;
};

TEST_F(SevenZipHeaderTest, ReadsPackedAndPlainHeadersOfTheRealTool) {
  // Each name is stored in UTF-16: 3,000 of 43 characters are 258,000 bytes alone.
  for (const std::string options : {"", "-mhc=off", "-m0=PPMd", "-mf=BCJ2"}) {
    const uint64_t size = HeaderSizeOf(options);
    EXPECT_GT(size, 258000u) << options;
    EXPECT_LT(size, 1000000u) << options;
  }
}

TEST(SevenZipHeaderSize, IsNoneForOtherFilesAndHeadersItCannotMakeOut) {
  const std::string start("7z\xbc\xaf\x27\x1c\x00\x04\0\0\0\0", 12);
  auto sizeOf = [](const std::string& bytes) { return SevenZipHeaderSize(ReadAtBytes(bytes), bytes.size()); };
  auto le64 = [](uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
  };
  const std::string crc(4, '\0');
  // A header beyond the file's end, a description cut short, and a zip.
  EXPECT_EQ(sizeOf(start + le64(0) + le64(100) + crc + "\x17\x06"), 0u);
  EXPECT_EQ(sizeOf(start + le64(0) + le64(3) + crc + "\x17\x07\x0b"), 0u);
  EXPECT_EQ(sizeOf(std::string("PK\x03\x04", 4) + std::string(60, '\0')), 0u);
  // A plain header is as large as it is.
  EXPECT_EQ(sizeOf(start + le64(0) + le64(5) + crc + std::string("\x01\x04\x06\x00\x00", 5)), 5u);
}

}  // namespace
