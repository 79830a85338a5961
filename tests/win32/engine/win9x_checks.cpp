// Removal on the 95/98/Me family: this program, started again with Wine told
// to show it that family, leaves "NUL=" lines in wininit.ini.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/removal.h"
#include "engine_checks.h"
#include "infected_fixture.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

// While it lives, this program started anew sees the 95/98/Me family.
class Win98Version {
 public:
  // Writes Version = "win98" under Wine's per-program defaults for this program's file name, which
  // is the part after the last backslash, or the whole string when there is none. The 6 bytes
  // cover the five letters and the NUL. Set records whether both the key and the value were
  // written.
  explicit Win98Version(const std::string& self) {
    Key = "Software\\Wine\\AppDefaults\\" + self.substr(self.rfind('\\') + 1);
    HKEY key = nullptr;
    Set = RegCreateKeyExA(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
          ERROR_SUCCESS;
    if (Set) {
      Set = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
  }
  // Deleting the key on destruction limits the 95/98/Me view to children started while the object
  // lives; copying is barred so the key is deleted only once.
  ~Win98Version() { RegDeleteKeyA(HKEY_CURRENT_USER, Key.c_str()); }
  Win98Version(const Win98Version&) = delete;
  Win98Version& operator=(const Win98Version&) = delete;
  bool set() const { return Set; }

 private:
  std::string Key;
  bool Set = false;
};

std::string WindowsFile(const char* name) {
  char folder[MAX_PATH];
  GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\" + name;
}

// Empty when the call fails or the buffer is too small; in that case the call returns the size it
// would need, which is MAX_PATH or more.
std::string ShortPathOf(const std::string& path) {
  char shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(shortPath, length);
}

// The child's report for the family and the outcomes expected.
std::string Report(const char* family, const std::vector<ScanOutcome>& outcomes) {
  // Uses the same layout that RemoveAndReport writes: the family line, then each outcome's integer
  // value, each line ended by CRLF.
  std::string report = std::string(family) + "\r\n";
  for (ScanOutcome outcome : outcomes) report += std::to_string(static_cast<int>(outcome)) + "\r\n";
  return report;
}

// Runs the child on `paths` and gives its report.
std::string RemoveInChild(const TestPrograms& programs, const std::string& resultFile,
                          const std::vector<std::string>& paths) {
  // The old report is deleted first so a child that writes nothing cannot pass with a stale one;
  // every path is quoted because the test paths contain spaces.
  DeleteFileA(resultFile.c_str());
  std::string command = "\"" + programs.self + "\" --remove \"" + resultFile + "\"";
  for (const std::string& path : paths) command += " \"" + path + "\"";
  DWORD exitCode = 1;
  const bool ended = wtest::RunAndWait(command, 60000, &exitCode);
  ok(ended && exitCode == 0, "the child ended %d with %lu", ended, exitCode);
  std::string report;
  wtest::ReadBytes(resultFile, &report);
  return report;
}

// "(missing)" keeps an absent file apart from an empty one in the comparisons.
std::string FileText(const std::string& path) {
  std::string text;
  return wtest::ReadBytes(path, &text) ? text : "(missing)";
}

}  // namespace

int RemoveAndReport(const std::string& resultFile, int count, char** paths) {
  // The top bit of GetVersion is set on the 95/98/Me family. Each outcome is written as its
  // integer, one per line, and the exit status reports only whether the report was written.
  std::string report = (GetVersion() & 0x80000000u) ? "9x\r\n" : "nt\r\n";
  for (int i = 0; i < count; ++i) report += std::to_string(static_cast<int>(RemoveInfectedFile(paths[i]))) + "\r\n";
  return wtest::WriteBytes(resultFile, report) ? 0 : 1;
}

void CheckWin9xRemoval(const TestPrograms& programs) {
  // Made first so that the children started below see the 95/98/Me family; it lives until this
  // function returns.
  const Win98Version win98(programs.self);
  ok(win98.set(), "cannot set the Windows version of %s", programs.self.c_str());
  const std::string folder = wtest::FreshFolder("engine-win9x");
  const std::string result = folder + "\\report.txt";
  const std::string ini = WindowsFile("wininit.ini");
  // The first case needs wininit.ini to be absent.
  DeleteFileA(ini.c_str());

  // Three infected files that another program keeps reading, so that
  // deletion must wait for the restart.
  std::vector<std::string> files;
  std::vector<std::string> shortPaths;
  // The spaces and the long folder name give each file a short 8.3 path that differs from its long
  // one, which the check below demands because the expected wininit.ini lines use the short paths.
  // The fixture number differs for each file.
  for (const char* name : {"first worm.exe", "second worm.scr", "third worm.bin"}) {
    files.push_back(folder + "\\long folder name\\" + name);
    ok(WriteFixture(files.back(), fixture::InfectedProgram("MZ", static_cast<uint32_t>(files.size()))),
       "cannot write %s", files.back().c_str());
    shortPaths.push_back(ShortPathOf(files.back()));
    ok(!shortPaths.back().empty() && shortPaths.back() != files.back(), "short path of %s: %s", files.back().c_str(),
       shortPaths.back().c_str());
  }
  // The holders share reading and writing, so removal can only be scheduled; they stay open
  // through all three cases.
  wtest::FileHolder first(programs.holder, files[0], FILE_SHARE_READ | FILE_SHARE_WRITE);
  wtest::FileHolder second(programs.holder, files[1], FILE_SHARE_READ | FILE_SHARE_WRITE);
  wtest::FileHolder third(programs.holder, files[2], FILE_SHARE_READ | FILE_SHARE_WRITE);
  ok(first.held() && second.held() && third.held(), "the holders did not open the files");

  wtest::Trace("95/98/Me family, no wininit.ini yet");
  std::string report = RemoveInChild(programs, result, {files[0]});
  ok(report == Report("9x", {ScanOutcome::DeletePending}), "report: %s", report.c_str());
  std::string text = FileText(ini);
  ok(text == "[rename]\r\nNUL=" + shortPaths[0] + "\r\n", "wininit.ini: %s", text.c_str());

  wtest::Trace("95/98/Me family, two files, content of wininit.ini kept");
  // The existing sections and rename line must survive. The new lines go at the end of the
  // [rename] section, before its blank line.
  const std::string before = "[boot]\r\nkeep=this\r\n[rename]\r\nNUL=C:\\tarvix-none.tmp\r\n\r\n[other]\r\nx=1\r\n";
  ok(wtest::WriteBytes(ini, before), "cannot write %s", ini.c_str());
  report = RemoveInChild(programs, result, {files[1], files[2]});
  ok(report == Report("9x", {ScanOutcome::DeletePending, ScanOutcome::DeletePending}), "report: %s", report.c_str());
  text = FileText(ini);
  const std::string expected = "[boot]\r\nkeep=this\r\n[rename]\r\nNUL=C:\\tarvix-none.tmp\r\nNUL=" + shortPaths[1] +
                               "\r\nNUL=" + shortPaths[2] + "\r\n\r\n[other]\r\nx=1\r\n";
  ok(text == expected, "wininit.ini: %s", text.c_str());
  ok(!wtest::FileExists(WindowsFile("wininit.new")) && !wtest::FileExists(WindowsFile("wininit.old")),
     "a companion of wininit.ini was left behind");

  wtest::Trace("95/98/Me family, wininit.ini held without sharing");
  {
    // With wininit.ini held without sharing, the child cannot update it, so removal must report
    // RemoveFailed and leave the file's text as it was.
    wtest::FileHolder iniHolder(programs.holder, ini, 0);
    ok(iniHolder.held(), "the holder did not open %s", ini.c_str());
    report = RemoveInChild(programs, result, {files[0]});
    ok(report == Report("9x", {ScanOutcome::RemoveFailed}), "report: %s", report.c_str());
  }
  text = FileText(ini);
  ok(text == expected, "wininit.ini changed: %s", text.c_str());
  // Nothing removes the files in this session; their removal waits for a restart that never comes.
  for (const std::string& file : files) ok(wtest::FileExists(file), "%s is gone already", file.c_str());

  // A later session would carry the lines out; these files go now.
  DeleteFileA(ini.c_str());
}
