// Folder names with double-byte characters under a double-byte ANSI code
// page (run with a Japanese locale: code page 932). Their trail bytes may
// equal '\' (0x5C, in "表") or a capital letter (0x41, in "ア"); the program
// must take neither for what the byte means on its own.
//
// The program's manifest makes UTF-8 its code page wherever that is honoured
// (Windows 10 version 1903 and later, and Wine), whatever the locale: there
// it reads the same folders in UTF-8, and its log is UTF-8. Older Windows
// ignores the element and runs it under code page 932; a copy of the program
// whose manifest lacks the element is that program here, and it must follow
// the double-byte rules.
//   double_byte_test <TarvixRemoval.exe>
#include <windows.h>

#include <cstring>
#include <string>

#include "infected_fixture.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

const char kTable[] = "\x95\x5c";      // "表": its trail byte is a backslash
const char kKatakanaA[] = "\x83\x41";  // "ア": its trail byte is 'A'
const WORD kManifestLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct Case {
  const char* what;
  std::string folderName;
  std::string pathSuffix;  // after the folder, on the command line
  bool quoted;             // the path in quote marks
};

// The program and the code page that it runs under.
struct Program {
  const char* what;
  std::string path;
  UINT codePage;
};

// `text` from code page 932 into `codePage`.
std::string InCodePage(const std::string& text, UINT codePage) {
  wchar_t wide[MAX_PATH];
  const int length = MultiByteToWideChar(932, 0, text.c_str(), -1, wide, MAX_PATH);
  char converted[MAX_PATH * 3];
  if (length <= 0 || WideCharToMultiByte(codePage, 0, wide, -1, converted, sizeof converted, nullptr, nullptr) <= 0) {
    return "<not convertible>";
  }
  return converted;
}

// A copy of `program` in `folder` whose manifest has no UTF-8 code page:
// the program as Windows before 10 version 1903 runs it. Empty on failure.
std::string CopyWithoutUtf8CodePage(const std::string& program, const std::string& folder) {
  HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found =
      module != nullptr ? FindResourceExA(module, RT_MANIFEST, MAKEINTRESOURCEA(1), kManifestLanguage) : nullptr;
  std::string manifest;
  if (found != nullptr) {
    manifest.assign(static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found));
  }
  if (module != nullptr) FreeLibrary(module);
  static const char kEnd[] = "</application>";
  const size_t begin = manifest.find("<application");
  const size_t end = manifest.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || manifest.find("activeCodePage", begin) > end) {
    return "";
  }
  manifest.erase(begin, end + std::strlen(kEnd) - begin);

  const std::string copy = folder + "\\TarvixRemoval.exe";
  if (!CopyFileA(program.c_str(), copy.c_str(), FALSE)) return "";
  HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
  if (update == nullptr) return "";
  const BOOL updated = UpdateResourceA(update, RT_MANIFEST, MAKEINTRESOURCEA(1), kManifestLanguage, &manifest[0],
                                       static_cast<DWORD>(manifest.size()));
  return EndUpdateResourceA(update, !updated) && updated ? copy : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (GetACP() != 932) {
    ok(false, "needs code page 932 (LC_ALL=ja_JP.UTF-8), got %u", GetACP());
    return wtest::Finish();
  }
  const std::string root = wtest::FreshFolder("dbcs");
  const Program programs[] = {
      {"before Windows 10 version 1903", CopyWithoutUtf8CodePage(wtest::WindowsPath(argv[1]), root), 932},
      {"with its manifest's UTF-8", wtest::WindowsPath(argv[1]), CP_UTF8},
  };
  if (!ok(!programs[0].path.empty(), "cannot make the copy without the UTF-8 code page")) return wtest::Finish();
  const Case cases[] = {
      {"trail byte 0x5C before the closing quote mark", kTable, "", true},
      {"trail byte 0x41 is not lowercased", kKatakanaA, "", true},
      // A real backslash before a closing quote mark would make it ordinary,
      // so this path goes without quote marks.
      {"trailing backslash after a trail byte 0x5C", kTable, "\\", false},
  };
  std::string lowerRoot = root;
  for (char& ch : lowerRoot) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  for (const Program& program : programs) {
    wtest::Trace("the program %s", program.what);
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
          "\"" + program.path + "\" /silent \"/log=" + log + "\" " + quote + folder + c.pathSuffix + quote;
      ok(wtest::RunAndWait(line, 120000, &exitCode) && exitCode == 0, "%s: run failed", c.what);
      ok(!wtest::FileExists(worm), "%s: the folder was not scanned", c.what);
      std::string text;
      wtest::ReadBytes(log, &text);
      const std::string expectedLine =
          lowerRoot + "\\" + InCodePage(c.folderName, program.codePage) + "\\worm.exe    DELETED\r\n";
      ok(text.find(expectedLine) != std::string::npos, "%s: log lacks the line:\n%s", c.what, text.c_str());
    }
  }
  return wtest::Finish();
}
