// The silent run of the real program under Wine: real trees, exact command
// lines, and what the program leaves behind (the log's bytes, deleted and
// scheduled files, wininit.ini, the pending renames).
//   silent_run_test <TarvixRemoval.exe> <hold_file.exe> <FOLDER>
// FOLDER (a Unix path) holds the file with a long undecodable name that
// with_undecodable_name.sh made. This program, like the program under test,
// has UTF-8 as its ANSI code page, so names in any script pass through the
// ANSI calls here as UTF-8.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "infected_fixture.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

// Windows path of the program under test, set in main before any test runs; every command line
// quotes it.
std::string Program;
// Windows path of the helper program that each wtest::FileHolder is given, to keep a file open for
// the length of a run.
std::string Holder;

// Every log starts with these bytes, so each expected log is built by appending lines and totals
// to it.
const char kHeader[] = "Detection and Removal tool for Tarvix\r\n\r\n";
// Comes after the totals only when a file had to be left until a restart; it has no closing CRLF,
// so such a log ends on the sentence itself.
const char kSentence[] = "\r\nThe computer MUST be restarted to complete the disinfection process";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The log's two closing lines, padded so both numbers start in column 25: Totals(3, 1) gives
// "Infected files          3\r\nCouldn't open           1\r\n".
std::string Totals(int infected, int openFailures) {
  return "Infected files          " + std::to_string(infected) + "\r\nCouldn't open           " +
         std::to_string(openFailures) + "\r\n";
}

// Changes only the ASCII bytes A to Z, one byte at a time, so the UTF-8 bytes of Cyrillic or
// Chinese names pass through unchanged.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The mirror of Lower: it gives the command line capitals that the program must fold back to
// lowercase.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

// For long names: Repeat("Д", 49) gives 49 Cyrillic letters, 98 bytes in UTF-8.
std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// One UTF-16 unit per UTF-8 byte at most, so size + 1 is enough; with length -1 the returned count
// includes the null, which the - 1 drops.
std::wstring WideFromUtf8(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size())) - 1);
  return wide;
}

// A UTF-16 unit gives at most three UTF-8 bytes, so size * 3 + 1 is enough; the returned count
// includes the null, which resize drops.
std::string Utf8FromWide(const std::wstring& wide) {
  std::string text(wide.size() * 3 + 1, '\0');
  text.resize(
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], static_cast<int>(text.size()), nullptr, nullptr) - 1);
  return text;
}

// The two infected contents that the tests write into their trees.
std::string ProgramFile() { return fixture::InfectedProgram(); }
std::string ChatScript() { return fixture::InfectedScript(); }

// Runs the program with `arguments` after its quoted path and checks that it
// ends with exit status 0.
void RunSilent(wtest::Where where, const std::string& arguments) {
  // Starts at 1 so the status check can pass only if RunAndWait stores 0.
  DWORD exitCode = 1;
  bool ended = wtest::RunAndWait(Quoted(Program) + " " + arguments, 120000, &exitCode);
  // WTEST_HERE at the caller makes a failure point at the test that called, not here.
  ok_at(where, ended, "program did not end: %s", arguments.c_str());
  ok_at(where, exitCode == 0, "exit status %lu for %s", exitCode, arguments.c_str());
}

// The files of a tree in the order in which a depth-first walk over the
// platform's listing meets them: the order the log must follow.
void ListInWalkOrder(const std::string& folder, std::vector<std::string>* files) {
  // Entries are taken in the platform's listing order, and a folder's files are pushed before
  // anything listed after that folder: the depth-first order the program's log follows.
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &entry);
  // A missing or unlistable folder adds nothing.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = entry.cFileName;
    const std::string child = folder + "\\" + name;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files->push_back(child);
    } else if (name != "." && name != "..") {
      ListInWalkOrder(child, files);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

std::string ReadLog(const std::string& path) {
  std::string bytes;
  // "<no log>" matches no expected log, so a missing log fails every comparison and shows up in
  // the message.
  if (!wtest::ReadBytes(path, &bytes)) return "<no log>";
  return bytes;
}

// The raw bytes of the NT family's list of renames left for the next start, or empty when the key
// or the value is missing; the tests only search it or compare it whole.
std::string PendingRenames() {
  HKEY key;
  std::string value;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return value;
  }
  DWORD size = 0;
  // The first query has no buffer and only gets the size; the second fills a string of that size.
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    value.resize(size);
    RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(&value[0]), &size);
  }
  RegCloseKey(key);
  return value;
}

// wininit.ini and its companions live in the Windows folder, so the tests build their paths here.
std::string WindowsDirectoryFile(const char* name) {
  char folder[MAX_PATH];
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\" + name;
}

// Makes the program see the 95/98/Me family for as long as the object lives.
class Windows98Family {
 public:
  // Wine reads a per-program Version value under AppDefaults; "win98" is written with 6 bytes so
  // that its terminating null is stored.
  Windows98Family() {
    RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &Key, nullptr);
    RegSetValueExA(Key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win98"), 6);
  }
  // Deleting the key puts later tests back on the NT family.
  ~Windows98Family() {
    RegCloseKey(Key);
    RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  }

 private:
  static constexpr const char* kKey = "Software\\Wine\\AppDefaults\\TarvixRemoval.exe";
  HKEY Key = nullptr;
};

void CleanTreeGivesHeaderAndZeroTotals() {
  wtest::Trace("clean tree");
  const std::string tree = wtest::FreshFolder("clean");
  std::string nearMiss = ProgramFile();
  // Flipping the lowest bit of byte 100 leaves the file one bit away from the infected program; it
  // must be neither logged nor removed.
  nearMiss[100] ^= 1;
  wtest::WriteBytes(tree + "\\readme.txt", "hello");
  wtest::MakeFolders(tree + "\\sub");
  wtest::WriteBytes(tree + "\\sub\\near.exe", nearMiss);
  const std::string log = wtest::FreshFolder("clean-log") + "\\scan.txt";

  RunSilent(WTEST_HERE, "/silent " + Quoted("/log=" + log) + " " + Quoted(tree));
  ok(ReadLog(log) == kHeader + Totals(0, 0), "clean log:\n%s", ReadLog(log).c_str());
  ok(wtest::FileExists(tree + "\\sub\\near.exe"), "a near miss was removed");
}

void MixedTreeIsLoggedInWalkOrder() {
  wtest::Trace("deleted, scheduled and unopenable files");
  const std::string tree = wtest::FreshFolder("mixed");
  wtest::MakeFolders(tree + "\\a\\deep");
  wtest::MakeFolders(tree + "\\b");
  const std::string deleted = tree + "\\a\\deep\\Install.exe";
  const std::string hidden = tree + "\\a\\Hidden.scr";
  const std::string scheduled = tree + "\\b\\script.ini";
  // Held below with no sharing at all, so the program cannot open it and must log FAILED TO OPEN;
  // its content does not matter.
  const std::string locked = tree + "\\LOCKED.EXE";
  wtest::WriteBytes(deleted, ProgramFile());
  wtest::WriteBytes(hidden, ChatScript());
  // Hidden, read-only and system at once: the program must still delete it.
  SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  wtest::WriteBytes(scheduled, ChatScript());
  wtest::WriteBytes(locked, "anything");
  wtest::WriteBytes(tree + "\\b\\clean.txt", "clean");

  // The folder part of each logged path comes from the lowercased command
  // line; the names below it keep the listing's case.
  std::vector<std::string> order;
  ListInWalkOrder(tree, &order);
  std::string lines;
  for (const std::string& file : order) {
    const std::string logged = Lower(tree) + file.substr(tree.size());
    // Lines are added in walk order, never in the order the files were written, because the log
    // must follow the listing.
    if (file == deleted || file == hidden) lines += logged + "    DELETED\r\n";
    if (file == scheduled) lines += logged + "    DISINFECTED\r\n";
    if (file == locked) lines += logged + "    FAILED TO OPEN\r\n";
  }
  const std::string log = wtest::FreshFolder("mixed-log") + "\\scan.txt";
  {
    // Read and write sharing lets the program open and read the file, but without delete sharing
    // it cannot be deleted, so it is logged DISINFECTED and scheduled.
    wtest::FileHolder keepsScheduled(Holder, scheduled, FILE_SHARE_READ | FILE_SHARE_WRITE);
    wtest::FileHolder keepsLocked(Holder, locked, 0);
    ok(keepsScheduled.held() && keepsLocked.held(), "holders could not open the files");
    // The run happens inside the block, so both holders stay open until it has ended.
    RunSilent(WTEST_HERE, "/silent " + Quoted("/log=" + log) + " " + Quoted(tree));
  }
  // Three infected files (two deleted, one scheduled) and one that could not be opened; the
  // scheduled file adds the restart sentence.
  const std::string expected = kHeader + lines + Totals(3, 1) + kSentence;
  ok(ReadLog(log) == expected, "log:\n%s\nexpected:\n%s", ReadLog(log).c_str(), expected.c_str());
  ok(!wtest::FileExists(deleted) && !wtest::FileExists(hidden), "infected files were not deleted");
  ok(wtest::FileExists(scheduled), "the held file should stay until the restart");
  ok(wtest::FileExists(locked), "the unopenable file must stay");
  // Both sides are lowercased so that the search does not depend on case.
  const std::string pending = Lower(PendingRenames());
  ok(pending.find(Lower(scheduled)) != std::string::npos, "no pending rename for %s", scheduled.c_str());
  // A file that was deleted at once must not also appear in the list of renames.
  ok(pending.find(Lower(deleted)) == std::string::npos, "a deleted file was scheduled too");
}

void Windows98FamilyWritesWininitLines() {
  wtest::Trace("95/98/Me family: wininit.ini");
  const std::string tree = wtest::FreshFolder("win98");
  const std::string first = tree + "\\first.exe";
  const std::string second = tree + "\\second.ini";
  wtest::WriteBytes(first, ProgramFile());
  wtest::WriteBytes(second, ChatScript());
  const std::string wininit = WindowsDirectoryFile("wininit.ini");
  // An unrelated section and an earlier rename line, both of which must survive the program's
  // edit.
  const std::string before = "[other]\r\nkey=value\r\n[rename]\r\nNUL=C:\\earlier.tmp\r\n";
  wtest::WriteBytes(wininit, before);
  // Taken before the run: on the 95/98/Me family the NT family's list must stay exactly as it was.
  const std::string pendingBefore = PendingRenames();
  const std::string log = wtest::FreshFolder("win98-log") + "\\scan.txt";
  {
    // The family value is set before the run and the holders keep both files from being deleted,
    // so both must be scheduled through wininit.ini.
    Windows98Family family;
    wtest::FileHolder holdsFirst(Holder, first, FILE_SHARE_READ | FILE_SHARE_WRITE);
    wtest::FileHolder holdsSecond(Holder, second, FILE_SHARE_READ | FILE_SHARE_WRITE);
    RunSilent(WTEST_HERE, "/silent " + Quoted("/log=" + log) + " " + Quoted(tree));
  }
  std::string content;
  wtest::ReadBytes(wininit, &content);
  for (const std::string& file : {Lower(first), Lower(second)}) {
    char shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameA(file.c_str(), shortPath, sizeof shortPath);
    // The expected line names the short path when GetShortPathNameA gives one that fits the
    // buffer, otherwise the lowercased long path.
    const std::string expected = "NUL=" + (length > 0 && length < sizeof shortPath ? std::string(shortPath) : file);
    ok(content.find(expected + "\r\n") != std::string::npos, "no line %s in:\n%s", expected.c_str(), content.c_str());
  }
  // Position 0: the earlier section must still be the file's first section.
  ok(content.find("[other]\r\nkey=value\r\n") == 0, "other section lost:\n%s", content.c_str());
  ok(content.find("NUL=C:\\earlier.tmp\r\n") != std::string::npos, "earlier line lost:\n%s", content.c_str());
  ok(PendingRenames() == pendingBefore, "the NT family's list changed on the 95/98/Me family");
  const std::string logText = ReadLog(log);
  // sizeof counts the null, so sizeof kSentence - 1 is the sentence's length; the size check keeps
  // the subtraction from going below zero.
  ok(logText.size() > sizeof kSentence &&
         logText.compare(logText.size() - (sizeof kSentence - 1), std::string::npos, kSentence) == 0,
     "log does not end with the restart sentence:\n%s", logText.c_str());
  // Leaves no wininit.ini for the tests that follow.
  DeleteFileA(wininit.c_str());
}

// A swap of wininit.ini cut short after wininit.ini was moved away leaves
// the whole content in wininit.old alone. The next run takes it up: its
// lines stay, the new one is added, and no companion file is left.
void Windows98FamilyTakesUpASwapCutShort() {
  wtest::Trace("95/98/Me family: wininit.old left by a swap cut short");
  const std::string tree = wtest::FreshFolder("win98-cut");
  const std::string held = tree + "\\held.exe";
  wtest::WriteBytes(held, ProgramFile());
  const std::string wininit = WindowsDirectoryFile("wininit.ini");
  const std::string old = WindowsDirectoryFile("wininit.old");
  // The blank line ends [rename]; the new NUL line must go before it, not after [other].
  const std::string before =
      "[boot]\r\nshell=explorer.exe\r\n[rename]\r\nNUL=C:\\earlier.tmp\r\n"
      "C:\\windows\\new.dll=C:\\windows\\old.dll\r\n\r\n[other]\r\nkey=1\r\n";
  // With no wininit.ini and only wininit.old, the Windows folder is as a cut-short swap left it.
  DeleteFileA(wininit.c_str());
  ok(wtest::WriteBytes(old, before), "wrote wininit.old");
  {
    Windows98Family family;
    wtest::FileHolder holds(Holder, held, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ok(holds.held(), "the holder could not open the file");
    // No /log: the result is judged from wininit.ini and the files alone.
    RunSilent(WTEST_HERE, "/silent " + Quoted(tree));
  }
  char shortPath[MAX_PATH];
  const std::string logged = Lower(held);
  const DWORD length = GetShortPathNameA(logged.c_str(), shortPath, sizeof shortPath);
  const std::string named = length > 0 && length < sizeof shortPath ? std::string(shortPath) : logged;
  // The earlier content comes back whole, with the new NUL line after the last line of [rename]
  // and before the blank line.
  const std::string expected =
      "[boot]\r\nshell=explorer.exe\r\n[rename]\r\nNUL=C:\\earlier.tmp\r\n"
      "C:\\windows\\new.dll=C:\\windows\\old.dll\r\nNUL=" +
      named + "\r\n\r\n[other]\r\nkey=1\r\n";
  std::string content;
  ok(wtest::ReadBytes(wininit, &content) && content == expected, "wininit.ini:\n%s\nexpected:\n%s", content.c_str(),
     expected.c_str());
  ok(!wtest::FileExists(old), "wininit.old was left");
  ok(!wtest::FileExists(WindowsDirectoryFile("wininit.new")), "wininit.new was left");
  // A file held during the run can only be removed at the restart.
  ok(wtest::FileExists(held), "the held file should stay until the restart");
  DeleteFileA(wininit.c_str());
}

void SilentWithoutPathDoesNothing() {
  wtest::Trace("/silent without a path");
  const std::string folder = wtest::FreshFolder("nopath");
  const std::string log = folder + "\\scan.txt";
  // Both runs give no path; the second shows that /log alone does not create a log.
  RunSilent(WTEST_HERE, "/silent");
  RunSilent(WTEST_HERE, "/silent " + Quoted("/log=" + log));
  ok(!wtest::FileExists(log), "a log was created without a path");
}

void LogInMissingFolderStillScans() {
  wtest::Trace("log in a missing folder");
  const std::string tree = wtest::FreshFolder("nolog");
  wtest::WriteBytes(tree + "\\worm.exe", ProgramFile());
  // The log's folder does not exist: the scan must still delete the worm, and the program must not
  // create that folder.
  RunSilent(WTEST_HERE, "/silent " + Quoted("/log=" + tree + "\\missing\\scan.txt") + " " + Quoted(tree));
  ok(!wtest::FileExists(tree + "\\worm.exe"), "the scan did not run");
  ok(!wtest::FileExists(tree + "\\missing"), "a folder was created");
}

void CapitalsGiveLowercasePaths() {
  wtest::Trace("capitals on the command line");
  const std::string tree = wtest::FreshFolder("capitals");
  wtest::WriteBytes(tree + "\\Worm.EXE", ProgramFile());
  const std::string logFolder = wtest::FreshFolder("capitals-log");
  // Switches, log name and tree path are all in capitals; the log's file name must come out
  // lowercase.
  RunSilent(WTEST_HERE, "/SILENT " + Quoted("/LOG=" + Upper(logFolder + "\\Scan.TXT")) + " " + Quoted(Upper(tree)));
  WIN32_FIND_DATAA entry;
  // The listing gives the name as it is stored, which a case-insensitive open would not reveal.
  HANDLE search = FindFirstFileA((logFolder + "\\*.txt").c_str(), &entry);
  ok(search != INVALID_HANDLE_VALUE && std::string(entry.cFileName) == "scan.txt", "log name is not lowercase: %s",
     search != INVALID_HANDLE_VALUE ? entry.cFileName : "<none>");
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  // The tree part comes lowercased from the command line, while "Worm.EXE" keeps the case the
  // listing gives.
  const std::string expected = kHeader + Lower(tree) + "\\Worm.EXE    DELETED\r\n" + Totals(1, 0);
  ok(ReadLog(logFolder + "\\scan.txt") == expected, "log:\n%s", ReadLog(logFolder + "\\scan.txt").c_str());
}

// One run per raw command line; each says what the splitting rules make of
// it through what the program did.
void RawCommandLinesFollowTheSplittingRules() {
  wtest::Trace("raw command lines");
  const std::string tree = wtest::FreshFolder("raw tree");  // a space: needs quoting
  const std::string logFolder = wtest::FreshFolder("raw-log");
  const std::string log = logFolder + "\\scan.txt";
  const std::string worm = tree + "\\worm.exe";
  // Where "raw tree" begins in the path, so a quote mark can be put in the middle of the argument.
  const size_t splitAt = tree.rfind("raw tree");  // a quoted part begins here

  struct Line {
    const char* what;
    std::string arguments;  // after the quoted program path, or the whole line
    bool wholeLine;         // no program path in front: argument 0 is the first word
    bool scans;             // the tree is scanned and the worm deleted
    bool logs;              // the log is written
  };
  const Line lines[] = {
      {"all six white-space bytes", "\t/silent\n" + Quoted("/log=" + log) + "\v\f" + Quoted(tree) + "\r ", false, true,
       true},
      {"quoted parts inside arguments, and a pair of quote marks outside one",
       "/silent /log=" + logFolder + "\\sc\"\"an.txt " + tree.substr(0, splitAt) + "\"" + tree.substr(splitAt) + "\"",
       false, true, true},
      {"argument 0 is skipped even when it is /silent", "/silent /silent " + Quoted("/log=" + log) + " " + Quoted(tree),
       true, true, true},
      {"doubled quote mark keeps the quoted part open", "/silent \"" + tree + "\"\" \"/log=" + log + "\"", false, false,
       false},
      {"backslash before the closing quote mark joins the rest",
       "/silent \"" + logFolder + "\\\" " + Quoted("/log=" + log), false, false, false},
  };
  for (const Line& line : lines) {
    // Each line starts with a fresh worm and no log, so its results cannot come from an earlier
    // line.
    wtest::WriteBytes(worm, ProgramFile());
    DeleteFileA(log.c_str());
    const std::string command = line.wholeLine ? line.arguments : Quoted(Program) + " " + line.arguments;
    HANDLE process = nullptr;
    // Program is given as the application name, so the command line can begin with any word; it is
    // passed through a writable copy because CreateProcessA may change that buffer.
    if (line.wholeLine) {
      std::string writable = command;
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info = {};
      if (CreateProcessA(Program.c_str(), &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &info)) {
        // Only the process handle is waited on; the thread handle is closed at once.
        CloseHandle(info.hThread);
        process = info.hProcess;
      }
    } else {
      process = wtest::StartProcess(command);
    }
    ok(process != nullptr, "%s: could not start", line.what);
    if (process == nullptr) continue;
    ok(WaitForSingleObject(process, 120000) == WAIT_OBJECT_0, "%s: did not end", line.what);
    CloseHandle(process);
    // The worm is gone exactly when the line should have scanned.
    ok(wtest::FileExists(worm) != line.scans, "%s: worm %s", line.what, line.scans ? "not deleted" : "deleted");
    ok(wtest::FileExists(log) == line.logs, "%s: log %s", line.what, line.logs ? "missing" : "written");
  }
}

// Names that a Western ANSI code page cannot spell: each copy of the worm is
// deleted and logged in UTF-8, the clean file beside it is left. The path is
// given unquoted with a trailing backslash after a Cyrillic letter, and the
// log's name in capitals: only A to Z are lowercased, so "Проверка" and
// "Журнал" keep theirs.
void NamesInOtherScriptsAreScannedAndLogged() {
  wtest::Trace("folder and file names in other scripts");
  // ok returns its condition, so the test stops early unless this program also runs with the UTF-8
  // code page.
  if (!ok(GetACP() == CP_UTF8, "this test program runs with code page %u, not UTF-8", GetACP())) return;
  const std::string tree = wtest::FreshFolder("Проверка");
  // The path is given unquoted below, so a space would split it into two arguments.
  if (!ok(tree.find(' ') == std::string::npos, "the temporary folder has a space: %s", tree.c_str())) return;
  std::string deep;  // 150 Cyrillic characters, 300 bytes
  // Three levels of 49 Cyrillic letters each, each ended by its own digit and separated by
  // backslashes.
  for (char level = '1'; level <= '3'; ++level) deep += (deep.empty() ? "" : "\\") + Repeat("Д", 49) + level;
  struct Copy {
    const char* what;
    // Joined to the tree with a backslash.
    std::string folder;  // below the tree; empty for the tree itself
    const char* name;
  };
  const Copy copies[] = {
      {"in a Cyrillic folder", "Документы", "worm.exe"},
      {"in a Chinese folder", "下载", "worm.exe"},
      {"in an accented Latin folder", "café", "worm.exe"},
      {"with a Cyrillic name", "", "вирус.exe"},
      {"under 150 Cyrillic characters (300 bytes)", deep, "Worm.EXE"},
  };
  std::vector<std::string> worms;
  std::vector<std::string> cleanFiles;
  for (const Copy& copy : copies) {
    const std::string folder = copy.folder.empty() ? tree : tree + "\\" + copy.folder;
    worms.push_back(folder + "\\" + copy.name);
    // A clean file beside each copy of the worm, at the same index, so each can be checked against
    // its copy.
    cleanFiles.push_back(folder + "\\чисто.txt");
    ok(wtest::MakeFolders(folder) && wtest::WriteBytes(worms.back(), ProgramFile()) &&
           wtest::WriteBytes(cleanFiles.back(), "clean"),
       "%s: cannot write the files", copy.what);
  }
  std::vector<std::string> order;
  ListInWalkOrder(tree, &order);
  std::string lines;
  for (const std::string& file : order) {
    if (std::find(worms.begin(), worms.end(), file) != worms.end()) {
      // Only worms give lines, in walk order; the clean files are not logged.
      lines += Lower(tree) + file.substr(tree.size()) + "    DELETED\r\n";
    }
  }
  const std::string logFolder = wtest::FreshFolder("names-log");
  // The tree path has a trailing backslash and no quotes; the log's name has a capitalised ".TXT"
  // ending after Cyrillic letters.
  RunSilent(WTEST_HERE, "/SILENT " + Quoted("/LOG=" + logFolder + "\\Журнал.TXT") + " " + tree + "\\");

  // Only the ASCII extension is lowercased; the Cyrillic part keeps its capital.
  const std::string log = logFolder + "\\Журнал.txt";
  const std::string expected = kHeader + lines + Totals(5, 0);
  ok(ReadLog(log) == expected, "log:\n%s\nexpected:\n%s", ReadLog(log).c_str(), expected.c_str());
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((logFolder + "\\*.*").c_str(), &entry);
  std::string logName;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Keeps the last file name listed; the check below expects that to be the log.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) logName = entry.cFileName;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  ok(logName == "Журнал.txt", "the log is named [%s]", logName.c_str());
  // worms, cleanFiles and copies share their indexes.
  for (size_t i = 0; i < worms.size(); ++i) {
    ok(!wtest::FileExists(worms[i]), "the copy %s was not deleted", copies[i].what);
    ok(wtest::FileExists(cleanFiles[i]), "the clean file beside the copy %s was removed", copies[i].what);
  }
}

// A name longer in UTF-8 than the ANSI listing's buffer of MAX_PATH bytes:
// the program lists it whole, so it opens and deletes the copy of the worm
// and logs the name whole. `folder` holds that one file, empty until here.
void NameLongerThanTheListingBufferIsWhole(const std::string& folder) {
  wtest::Trace("a file name of more than MAX_PATH bytes in UTF-8");
  WIN32_FIND_DATAW entry;
  // The wide listing is used because the name is longer than the MAX_PATH bytes that the ANSI
  // listing's cFileName holds; the first .exe found is taken.
  HANDLE search = FindFirstFileW((WideFromUtf8(folder) + L"\\*.exe").c_str(), &entry);
  if (!ok(search != INVALID_HANDLE_VALUE, "no file in %s", folder.c_str())) return;
  FindClose(search);
  const std::wstring wideWorm = WideFromUtf8(folder) + L"\\" + entry.cFileName;
  const std::string name = Utf8FromWide(entry.cFileName);
  ok(name.size() >= MAX_PATH, "the name has only %zu bytes in UTF-8", name.size());
  // TRUNCATE_EXISTING rewrites the file already in the folder with the worm's bytes and fails if
  // there is none.
  HANDLE file = CreateFileW(wideWorm.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  DWORD written = 0;
  const std::string bytes = ProgramFile();
  ok(file != INVALID_HANDLE_VALUE &&
         WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size(),
     "cannot write the copy of the worm");
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);

  const std::string log = wtest::FreshFolder("long-name-log") + "\\scan.txt";
  RunSilent(WTEST_HERE, "/silent " + Quoted("/log=" + log) + " " + Quoted(folder));
  // The name appears whole, from the UTF-8 bytes of the wide listing.
  const std::string expected = kHeader + Lower(folder) + "\\" + name + "    DELETED\r\n" + Totals(1, 0);
  ok(ReadLog(log) == expected, "log:\n%s\nexpected:\n%s", ReadLog(log).c_str(), expected.c_str());
  // Checked through the wide path, as the name alone takes more than MAX_PATH bytes.
  ok(GetFileAttributesW(wideWorm.c_str()) == INVALID_FILE_ATTRIBUTES, "the copy with the long name was not deleted");
}

}  // namespace

int main(int argc, char** argv) {
  // Three arguments beyond the program's name: the program, the holder and the folder with the
  // long name.
  if (argc != 4) {
    std::printf("usage: silent_run_test <TarvixRemoval.exe> <hold_file.exe> <FOLDER>\n");
    return 2;
  }
  Program = wtest::WindowsPath(argv[1]);
  Holder = wtest::WindowsPath(argv[2]);
  // Tests run in sequence, each recording its failures through ok; wtest::Finish gives the exit
  // status.
  CleanTreeGivesHeaderAndZeroTotals();
  MixedTreeIsLoggedInWalkOrder();
  Windows98FamilyWritesWininitLines();
  Windows98FamilyTakesUpASwapCutShort();
  SilentWithoutPathDoesNothing();
  LogInMissingFolderStillScans();
  CapitalsGiveLowercasePaths();
  RawCommandLinesFollowTheSplittingRules();
  NamesInOtherScriptsAreScannedAndLogged();
  // The folder made by with_undecodable_name.sh, turned from a Unix path into a Windows path.
  NameLongerThanTheListingBufferIsWhole(wtest::WindowsPath(argv[3]));
  return wtest::Finish();
}
