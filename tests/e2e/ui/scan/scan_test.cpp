// The dialog's scan of the real program, driven from outside on trees made
// here: rows, summary boxes, button states, the status line, and the About
// box and Exit during a scan.
//
//   scan_test PROGRAM_EXE HOLD_FILE_EXE TREES_FOLDER BIG_TREE SCENARIO
//
// TREES_FOLDER (a Unix path) receives the small trees; BIG_TREE is a tree of
// tens of thousands of clean files in folders of their own (make_tree.py).
// SCENARIO is one of: clean, example, long, decline, double, links, scripts.
// This program, like the program under test, has UTF-8 as its ANSI code
// page, so names in any script pass through the ANSI calls here as UTF-8.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "autostart_value.h"
#include "dialog_program.h"
#include "folder_browser.h"
#include "infected_fixture.h"
#include "list_view.h"
#include "shown_icon.h"
#include "ui_driver.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

const char kMainCaption[] = "Tarvix Detection & Clean";
const char kInfoCaption[] = "Information";
const char kAboutCaption[] = "About Tarvix removal tool";
const char kConfirmText[] = "Are you sure you want to exit ?";
const char kComplete[] = "System scan complete";
const char kRestartText[] = "You need to restart your computer in order to complete the disinfection process.";
const char kNotFoundText[] = "Tarvix was not found on selected path.";
const DWORD kWaitMs = 20000;
const DWORD kWholeScanMs = 500000;  // a whole scan of the big tree (about 20 s here), on a slow machine

const int kSelectTarget = 3;
const int kResultsList = 1000;
const int kStatusLine = 1001;
const int kAbout = 1003;
const int kBoxIcon = 0x0440;

std::string ProgramPath;
std::string HoldFileExe;
std::string TreesFolder;  // Unix paths
std::string BigTree;

struct Row {
  std::string path;
  std::string status;
  bool operator==(const Row& other) const { return path == other.path && status == other.status; }
};

std::vector<Row> Rows(HWND main) {
  HWND list = GetDlgItem(main, kResultsList);
  std::vector<Row> rows;
  const int count = wui::ListRowCount(list);
  for (int i = 0; i < count; ++i) rows.push_back(Row{wui::ListCell(list, i, 0), wui::ListCell(list, i, 1)});
  return rows;
}

void CheckRows(HWND main, const std::vector<Row>& expected, const char* what) {
  const std::vector<Row> rows = Rows(main);
  if (ok(rows == expected, "%s: %zu rows, not the %zu expected", what, rows.size(), expected.size())) return;
  for (size_t i = 0; i < rows.size(); ++i) {
    wtest::Trace("row %zu: %s | %s", i, rows[i].path.c_str(), rows[i].status.c_str());
  }
}

std::string Status(HWND main) { return wui::ControlText(main, kStatusLine); }

void PostCommand(HWND main, int id) {
  PostMessageA(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(main, id)));
}

// A summary box: captioned "Information" like the exit confirmation, but
// with OK alone.
bool IsSummaryBox(HWND box) { return GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDYES) == nullptr; }

HWND FindSummaryBox(const wui::DialogProgram& program, HWND except = nullptr) {
  HWND box = wui::FindDialog(program.Id(), kInfoCaption, program.Main());
  if (box == nullptr || box == except || !IsSummaryBox(box)) return nullptr;
  return box;
}

HWND WaitForSummaryBox(const wui::DialogProgram& program, DWORD timeoutMs = kWaitMs) {
  HWND box = nullptr;
  wtest::WaitUntil([&] { return (box = FindSummaryBox(program)) != nullptr; }, timeoutMs);
  return box;
}

void CloseBox(const wui::DialogProgram& program, HWND box) {
  PostCommand(box, IDOK);
  ok(wtest::WaitUntil([&] { return !IsWindow(box) && IsWindowEnabled(program.Main()); }, kWaitMs),
     "the box closes and the main dialog is enabled");
}

bool ChooseTarget(const wui::DialogProgram& program, const std::string& unixTree) {
  return ok(wui::ChooseInFolderBrowser(program.Id(), program.Main(), kSelectTarget, wui::TreePathOf(unixTree),
                                       kWaitMs),
            "target %s chosen", unixTree.c_str());
}

HWND AskToExit(const wui::DialogProgram& program) {
  wui::Click(program.Main(), IDCANCEL);
  HWND box = program.WaitForOther(kInfoCaption);
  ok(box != nullptr && wui::MessageBoxText(box) == kConfirmText, "the exit confirmation is shown");
  return box;
}

void ExitWithYes(const wui::DialogProgram& program) {
  HWND box = AskToExit(program);
  if (box != nullptr) wui::Click(box, IDYES);
  ok(program.EndsWithZero(), "the program ends with status 0 after Yes");
}

// Whether the status line moves on from what it shows now: the scan runs.
bool StatusMovesOn(HWND main) {
  const std::string before = Status(main);
  return wtest::WaitUntil([&] { return Status(main) != before; }, kWaitMs);
}

// The files of `folder` (a Windows path) in the order that the system
// lists them, which is the order of the walk.
std::vector<std::string> FilesInListingOrder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(folder + "\\" + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// The folder browser of process `processId`: the dialog with a tree.
HWND FindFolderBrowser(DWORD processId) {
  for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", nullptr); window != nullptr;
       window = FindWindowExA(nullptr, window, "#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId && IsWindowVisible(window) &&
        FindWindowExA(window, nullptr, "SysTreeView32", nullptr) != nullptr) {
      return window;
    }
  }
  return nullptr;
}

// A fresh folder for one scenario's tree: its Unix path.
std::string FreshTree(const char* name) {
  const std::string unixPath = TreesFolder + "/" + name;
  wtest::RemoveTree(wtest::WindowsPath(unixPath));
  wtest::MakeFolders(wtest::WindowsPath(unixPath));
  return unixPath;
}

bool Write(const std::string& path, const std::string& bytes) {
  return ok(wtest::WriteBytes(path, bytes), "wrote %s", path.c_str());
}

// --- clean: a tree without the worm ------------------------------------------

void ScenarioClean() {
  const std::string tree = FreshTree("clean");
  const std::string root = wtest::WindowsPath(tree);
  wtest::MakeFolders(root + "\\sub\\deeper");
  Write(root + "\\notes.txt", "nothing to see");
  // Worm-sized, worm headers, wrong checksums.
  Write(root + "\\sub\\fake.exe", "MZ" + std::string(38910, 'x'));
  Write(root + "\\sub\\deeper\\script.ini", "[S" + std::string(5481, 'y'));

  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown")) return;
  HWND main = program.Main();
  // Added after the dialog has opened, so only the scan can take it away.
  ok(wui::AddAutostartValue() && wui::HasAutostartValue(), "autostart value added");
  if (!ChooseTarget(program, tree)) return;
  wui::Click(main, IDOK);

  HWND box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "a summary box is shown")) return;
  const std::string text = wui::MessageBoxText(box);
  ok(text == kNotFoundText, "summary [%s]", text.c_str());
  ok(GetWindow(box, GW_OWNER) == main, "the box is owned by the dialog");
  BoxIcon icon = BoxIcon::Unknown;
  wtest::WaitUntil([&] { return (icon = ShownIcon(GetDlgItem(box, kBoxIcon))) != BoxIcon::Unknown; }, kWaitMs);
  ok(icon == BoxIcon::Asterisk, "information icon, not %s", BoxIconName(icon));
  // Both buttons are enabled again before the box comes.
  ok(wui::IsControlEnabled(main, IDOK) && wui::IsControlEnabled(main, kSelectTarget),
     "Scan and Select Target enabled while the box is shown");
  ok(Status(main) == kComplete, "status [%s]", Status(main).c_str());
  CheckRows(main, {}, "clean tree");
  ok(!wui::HasAutostartValue(), "the scan removed the autostart value");
  CloseBox(program, box);
  ExitWithYes(program);
}

// --- example: three files, five rows; then a second scan --------------------

void ScenarioExample() {
  const std::string tree = FreshTree("example");
  const std::string root = wtest::WindowsPath(tree);
  for (const char* name : {"first.bin", "second.bin", "third.bin"}) Write(root + "\\" + name, "placeholder");
  const std::vector<std::string> order = FilesInListingOrder(root);
  if (!ok(order.size() == 3, "%zu files listed", order.size())) return;
  // A deleted program file, B unreadable, C a chat script that cannot be
  // deleted now, in the walk's order.
  const std::string& a = order[0];
  const std::string& b = order[1];
  const std::string& c = order[2];
  Write(a, fixture::InfectedProgram());
  Write(c, fixture::InfectedScript());
  wtest::FileHolder holdB(HoldFileExe, b, 0);
  wtest::FileHolder holdC(HoldFileExe, c, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!ok(holdB.held() && holdC.held(), "B and C held open")) return;

  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || !ChooseTarget(program, tree)) return;
  HWND main = program.Main();
  wui::Click(main, IDOK);
  HWND box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "first summary shown")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "first summary [%s]", wui::MessageBoxText(box).c_str());
  const std::vector<Row> first = {{c, "infected Tarvix(mIRC)"},
                                  {c, "will be cleaned at startup"},
                                  {b, "unable to read file"},
                                  {a, "infected Tarvix"},
                                  {a, "deleted"}};
  CheckRows(main, first, "first scan");
  ok(!wtest::FileExists(a) && wtest::FileExists(c), "A deleted, C left for the restart");
  CloseBox(program, box);

  wtest::Trace("second scan of the same folder");
  wui::Click(main, IDOK);
  box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "second summary shown")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "second summary [%s]", wui::MessageBoxText(box).c_str());
  std::vector<Row> both = {{c, "infected Tarvix(mIRC)"}, {c, "will be cleaned at startup"}, {b, "unable to read file"}};
  both.insert(both.end(), first.begin(), first.end());
  CheckRows(main, both, "second scan above the first");
  CloseBox(program, box);
  ExitWithYes(program);
}

// --- the big tree ------------------------------------------------------------

// An infected file in the folder that the walk enters last, so that it is
// deleted only by a scan that has gone through the whole tree.
std::string PlaceLastInfectedFile() {
  const std::string root = wtest::WindowsPath(BigTree);
  std::string last;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + "\\*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "";
  do {
    const std::string name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..") last = name;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  if (!ok(!last.empty(), "the big tree has folders")) return "";
  const std::string path = root + "\\" + last + "\\last.exe";
  Write(path, fixture::InfectedProgram());
  return path;
}

// Starts a scan of the big tree and waits until it runs.
bool StartBigScan(const wui::DialogProgram& program) {
  if (!ChooseTarget(program, BigTree)) return false;
  HWND main = program.Main();
  wui::Click(main, IDOK);
  const std::string prefix = wtest::WindowsPath(BigTree) + "\\";
  return ok(wtest::WaitUntil(
                [&] { return !wui::IsControlEnabled(main, IDOK) && Status(main).rfind(prefix, 0) == 0; }, kWaitMs),
            "the scan runs: Scan disabled, a path in the status line [%s]", Status(main).c_str());
}

void ScenarioLong() {
  const std::string last = PlaceLastInfectedFile();
  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || last.empty() || !StartBigScan(program)) return;
  HWND main = program.Main();

  ok(!wui::IsControlEnabled(main, kSelectTarget), "Select Target disabled during the scan");
  ok(wui::IsControlEnabled(main, IDCANCEL) && wui::IsControlEnabled(main, kAbout), "Exit and About enabled");

  // The status line names each file as it is scanned, clean ones included
  // (the big tree holds nothing else), and never a folder.
  std::set<std::string> seen;
  wtest::WaitUntil(
      [&] {
        seen.insert(Status(main));
        return seen.size() >= 5;
      },
      kWaitMs);
  ok(seen.size() >= 5, "%zu different texts in the status line", seen.size());
  const std::string prefix = wtest::WindowsPath(BigTree) + "\\";
  for (const std::string& shown : seen) {
    const DWORD attributes = GetFileAttributesA(shown.c_str());
    ok(shown.rfind(prefix, 0) == 0 && attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY) && shown != last,
       "status [%s] is a clean file of the tree", shown.c_str());
  }

  wtest::Trace("About during the scan");
  wui::Click(main, kAbout);
  HWND about = program.WaitForOther(kAboutCaption);
  if (ok(about != nullptr, "About box shown")) {
    ok(StatusMovesOn(main), "the scan goes on while the About box is open");
    wui::Click(about, IDOK);
    ok(wtest::WaitUntil([&] { return !IsWindow(about); }, kWaitMs), "About box closed");
  }

  wtest::Trace("Exit, then Yes, during the scan");
  HWND confirm = AskToExit(program);
  if (confirm == nullptr) return;
  ok(StatusMovesOn(main), "the scan goes on while the confirmation is open");
  wui::Click(confirm, IDYES);
  // Nothing more is shown: no summary box, at any moment until the end.
  bool boxShown = false;
  wtest::WaitUntil(
      [&] {
        boxShown = boxShown || FindSummaryBox(program) != nullptr;
        return !program.Running();
      },
      kWaitMs);
  ok(program.EndsWithZero(), "the program ends with status 0");
  ok(!boxShown, "no summary box after Exit");
  ok(wtest::FileExists(last), "the walk stopped: the last folder's infected file is still there");
}

void ScenarioDecline() {
  const std::string last = PlaceLastInfectedFile();
  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || last.empty() || !StartBigScan(program)) return;
  HWND main = program.Main();
  HWND confirm = AskToExit(program);
  if (confirm == nullptr) return;
  wui::Click(confirm, IDNO);
  ok(wtest::WaitUntil([&] { return !IsWindow(confirm); }, kWaitMs), "the confirmation closes");
  ok(StatusMovesOn(main), "the scan goes on after No");

  HWND box = WaitForSummaryBox(program, kWholeScanMs);
  if (!ok(box != nullptr, "the scan finishes with its summary")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "summary [%s]", wui::MessageBoxText(box).c_str());
  CheckRows(main, {{last, "infected Tarvix"}, {last, "deleted"}}, "the last folder's infected file");
  ok(!wtest::FileExists(last), "the last folder's infected file is deleted");
  CloseBox(program, box);
  ExitWithYes(program);
}

// --- double: Scan commands while a scan runs start nothing -------------------

void ScenarioDouble() {
  const std::string tree = FreshTree("double");
  const std::string root = wtest::WindowsPath(tree);
  for (int i = 0; i < 300; ++i) Write(root + "\\file" + std::to_string(i) + ".txt", "clean " + std::to_string(i));
  const std::vector<std::string> order = FilesInListingOrder(root);
  if (!ok(order.size() == 300, "%zu files listed", order.size())) return;
  // Every scan lists the unreadable file first: a second worker would add
  // its row as soon as it starts.
  const std::string& unreadable = order.front();
  const std::string& infected = order.back();
  Write(infected, fixture::InfectedProgram());
  wtest::FileHolder hold(HoldFileExe, unreadable, 0);
  if (!ok(hold.held(), "unreadable file held")) return;

  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || !ChooseTarget(program, tree)) return;
  HWND main = program.Main();
  wtest::Trace("two Scan commands at once");
  PostCommand(main, IDOK);
  PostCommand(main, IDOK);
  HWND box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "summary shown")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "summary [%s]", wui::MessageBoxText(box).c_str());
  const std::vector<Row> once = {
      {infected, "infected Tarvix"}, {infected, "deleted"}, {unreadable, "unable to read file"}};
  CheckRows(main, once, "one scan's rows");
  ok(FindSummaryBox(program, box) == nullptr, "one summary box");

  wtest::Trace("a Scan command while the summary is shown");
  PostCommand(main, IDOK);
  // Queued after it, Select Target opens the browser once Scan is handled.
  PostCommand(main, kSelectTarget);
  HWND browser = nullptr;
  wtest::WaitUntil([&] { return (browser = FindFolderBrowser(program.Id())) != nullptr; }, kWaitMs);
  if (ok(browser != nullptr, "folder browser shown")) {
    wui::Click(browser, IDCANCEL);
    ok(wtest::WaitUntil([&] { return !IsWindow(browser); }, kWaitMs), "browser closed");
  }
  CloseBox(program, box);
  ok(wui::IsControlEnabled(main, IDOK) && Status(main) == kComplete, "no scan runs: Scan enabled, status [%s]",
     Status(main).c_str());
  CheckRows(main, once, "still one scan's rows");

  wtest::Trace("the next scan starts");
  wui::Click(main, IDOK);
  box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "second summary shown")) return;
  ok(wui::MessageBoxText(box) == kNotFoundText, "second summary [%s]", wui::MessageBoxText(box).c_str());
  std::vector<Row> twice = {{unreadable, "unable to read file"}};
  twice.insert(twice.end(), once.begin(), once.end());
  CheckRows(main, twice, "two scans' rows");
  CloseBox(program, box);
  ExitWithYes(program);
}

// --- links: a tree with linked folders ----------------------------------------

// TREES_FOLDER is the root that with_link_tree.sh made: "tree" with links to
// itself, to its parent and to "outside". The files a walk meets, in its
// order, entering no linked folder.
void FilesInWalkOrder(const std::string& folder, std::vector<std::string>* files) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files->push_back(folder + "\\" + name);
    } else if (name != "." && name != ".." && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      FilesInWalkOrder(folder + "\\" + name, files);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

void ScenarioLinks() {
  const std::string tree = TreesFolder + "/tree";
  const std::string root = wtest::WindowsPath(tree);
  const std::string inside = root + "\\inside.exe";
  const std::string script = root + "\\sub\\script.ini";
  const std::string outside = wtest::WindowsPath(TreesFolder) + "\\outside\\outside.exe";
  Write(inside, fixture::InfectedProgram());
  Write(script, fixture::InfectedScript());
  Write(outside, fixture::InfectedProgram("MZ", 2));
  Write(root + "\\sub\\clean.txt", "clean");
  std::vector<std::string> order;
  FilesInWalkOrder(root, &order);
  // Rows come newest first, the detection name above the outcome.
  std::vector<Row> expected;
  for (auto file = order.rbegin(); file != order.rend(); ++file) {
    if (*file == inside) expected.insert(expected.end(), {{inside, "infected Tarvix"}, {inside, "deleted"}});
    if (*file == script) expected.insert(expected.end(), {{script, "infected Tarvix(mIRC)"}, {script, "deleted"}});
  }
  if (!ok(expected.size() == 4, "the walk order holds both infected files")) return;

  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || !ChooseTarget(program, tree)) return;
  HWND main = program.Main();
  wui::Click(main, IDOK);
  // A scan that went round the loops would not end for a long time.
  HWND box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "the scan ends promptly with its summary")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "summary [%s]", wui::MessageBoxText(box).c_str());
  CheckRows(main, expected, "the tree's own infected files, nothing through a link");
  ok(!wtest::FileExists(inside) && !wtest::FileExists(script), "the infected files inside are deleted");
  ok(wtest::FileExists(outside), "the infected file outside was reached through a link");
  CloseBox(program, box);
  ExitWithYes(program);
}

// --- scripts: names that a Western ANSI code page cannot spell ---------------

// The target is chosen through the browser: a path of Cyrillic folders, 300
// bytes in UTF-8, more than the shell's ANSI call holds;
// below it, copies of the worm in Cyrillic, Chinese and accented folders and
// one with a Cyrillic name, each beside a clean file. Every copy gets its two
// rows with its whole path in UTF-8, newest first.
void ScenarioScripts() {
  if (!ok(GetACP() == CP_UTF8, "this test program runs with code page %u, not UTF-8", GetACP())) return;
  // Cyrillic letters, 40 to a folder, until the target takes 300 bytes; its
  // files stay within MAX_PATH characters.
  std::string tree = FreshTree("scripts") + "/Д";
  for (int count = 1; tree.size() < 300; ++count) tree += count % 40 == 0 ? "/Д" : "Д";
  const std::string root = wtest::WindowsPath(tree);
  std::vector<std::string> worms;
  for (const char* folder : {"\\Документы", "\\下载", "\\café", ""}) {
    wtest::MakeFolders(root + folder);
    worms.push_back(root + folder + (*folder != '\0' ? "\\worm.exe" : "\\вирус.exe"));
    Write(worms.back(), fixture::InfectedProgram());
    Write(root + folder + "\\чисто.txt", "clean");
  }
  std::vector<std::string> order;
  FilesInWalkOrder(root, &order);
  std::vector<Row> expected;
  for (auto file = order.rbegin(); file != order.rend(); ++file) {
    if (std::find(worms.begin(), worms.end(), *file) != worms.end()) {
      expected.insert(expected.end(), {{*file, "infected Tarvix"}, {*file, "deleted"}});
    }
  }
  if (!ok(expected.size() == 2 * worms.size(), "the walk order holds every copy")) return;

  wui::DialogProgram program(ProgramPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || !ChooseTarget(program, tree)) return;
  HWND main = program.Main();
  wui::Click(main, IDOK);
  HWND box = WaitForSummaryBox(program);
  if (!ok(box != nullptr, "summary shown")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "summary [%s]", wui::MessageBoxText(box).c_str());
  CheckRows(main, expected, "every copy, its path whole");
  for (const std::string& worm : worms) ok(!wtest::FileExists(worm), "%s was not deleted", worm.c_str());
  std::vector<std::string> left;
  FilesInWalkOrder(root, &left);
  ok(left.size() == worms.size(), "%zu files left, not the clean one beside each copy", left.size());
  for (const std::string& file : left) ok(file.find("\\чисто.txt") != std::string::npos, "left: %s", file.c_str());
  CloseBox(program, box);
  ExitWithYes(program);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::printf(
        "usage: scan_test PROGRAM_EXE HOLD_FILE_EXE TREES_FOLDER BIG_TREE "
        "clean|example|long|decline|double|links|scripts\n");
    return 2;
  }
  ProgramPath = wtest::WindowsPath(argv[1]);
  HoldFileExe = wtest::WindowsPath(argv[2]);
  TreesFolder = argv[3];
  BigTree = argv[4];
  const std::string scenario = argv[5];
  if (scenario == "clean") {
    ScenarioClean();
  } else if (scenario == "example") {
    ScenarioExample();
  } else if (scenario == "long") {
    ScenarioLong();
  } else if (scenario == "decline") {
    ScenarioDecline();
  } else if (scenario == "double") {
    ScenarioDouble();
  } else if (scenario == "links") {
    ScenarioLinks();
  } else if (scenario == "scripts") {
    ScenarioScripts();
  } else {
    std::printf("unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  return wtest::Finish();
}
