// Folder names with double-byte characters under a double-byte ANSI code
// page (run with a Japanese locale: code page 932). Their trail bytes may
// equal '\' (0x5C, in "表") or a capital letter (0x41, in "ア"); the program
// must take neither for what the byte means on its own.
//   double_byte_test <TarvixRemoval.exe>
#include <windows.h>

#include <string>

#include "infected_fixture.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

const char kTable[] = "\x95\x5c";  // "表": its trail byte is a backslash
const char kKatakanaA[] = "\x83\x41";  // "ア": its trail byte is 'A'

struct Case {
  const char* what;
  std::string folderName;
  std::string pathSuffix;  // after the folder, on the command line
  bool quoted;             // the path in quote marks
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (GetACP() != 932) {
    ok(false, "needs code page 932 (LC_ALL=ja_JP.UTF-8), got %u", GetACP());
    return wtest::Finish();
  }
  const std::string program = wtest::WindowsPath(argv[1]);
  const std::string root = wtest::FreshFolder("dbcs");
  const Case cases[] = {
      {"trail byte 0x5C before the closing quote mark", kTable, "", true},
      {"trail byte 0x41 is not lowercased", kKatakanaA, "", true},
      // A real backslash before a closing quote mark would make it ordinary,
      // so this path goes without quote marks.
      {"trailing backslash after a trail byte 0x5C", kTable, "\\", false},
  };
  for (const Case& c : cases) {
    const std::string folder = root + "\\" + c.folderName;
    // Made in one step: the helpers split paths at every 0x5C byte.
    CreateDirectoryA(folder.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    ok(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY), "%s: cannot make the folder",
       c.what);
    const std::string worm = folder + "\\worm.exe";
    ok(wtest::WriteBytes(worm, fixture::InfectedProgram()), "%s: cannot write the infected file", c.what);
    const std::string log = root + "\\scan.txt";
    DeleteFileA(log.c_str());
    DWORD exitCode = 1;
    const std::string quote = c.quoted ? "\"" : "";
    const std::string line =
        "\"" + program + "\" /silent \"/log=" + log + "\" " + quote + folder + c.pathSuffix + quote;
    ok(wtest::RunAndWait(line, 120000, &exitCode) && exitCode == 0, "%s: run failed", c.what);
    ok(!wtest::FileExists(worm), "%s: the folder was not scanned", c.what);
    std::string text;
    wtest::ReadBytes(log, &text);
    std::string lowerRoot = root;
    for (char& ch : lowerRoot) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const std::string expectedLine = lowerRoot + "\\" + c.folderName + "\\worm.exe    DELETED\r\n";
    ok(text.find(expectedLine) != std::string::npos, "%s: log lacks the line:\n%s", c.what, text.c_str());
  }
  return wtest::Finish();
}
