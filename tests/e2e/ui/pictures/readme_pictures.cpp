// The README's pictures of the real program, taken the way a user meets it:
// the main dialog after a scan of C:\Downloads that found and deleted the
// worm's program file and its mIRC script, and the About box. The rows are
// checked before the picture is taken, so a picture shows what it claims.
//
//   readme_pictures PROGRAM_EXE PICTURE_FOLDER
//
// The tree is made in the test prefix's own C: drive, so that the paths in
// the picture are short and look as they do on Windows.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dialog_program.h"
#include "folder_browser.h"
#include "infected_fixture.h"
#include "list_view.h"
#include "screenshot.h"
#include "tree_view.h"
#include "ui_driver.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

const char kMainCaption[] = "Tarvix Detection & Clean";
const char kAboutCaption[] = "About Tarvix removal tool";
const char kInfoCaption[] = "Information";
const char kRestartText[] = "You need to restart your computer in order to complete the disinfection process.";
const DWORD kWaitMs = 20000;
const int kSelectTarget = 3;
const int kResultsList = 1000;
const int kStatusLine = 1001;
const int kAbout = 1003;

const char kTree[] = "C:\\Downloads";
const char kProgramFile[] = "C:\\Downloads\\setup.exe";
const char kScriptFile[] = "C:\\Downloads\\mirc\\script.ini";

std::string PictureFolder;

void Picture(HWND window, const char* name) {
  const std::string path = PictureFolder + "\\" + name + ".bmp";
  ok(wui::SaveWindowPicture(window, path), "picture %s", path.c_str());
}

bool MakeTree() {
  wtest::RemoveTree(kTree);
  return ok(wtest::MakeFolders(std::string(kTree) + "\\mirc") && wtest::WriteBytes(kProgramFile, fixture::InfectedProgram()) &&
                wtest::WriteBytes(kScriptFile, fixture::InfectedScript()) &&
                wtest::WriteBytes(std::string(kTree) + "\\readme.txt", "nothing to see here") &&
                wtest::WriteBytes(std::string(kTree) + "\\mirc\\mirc.ini", "[mirc]\r\nnick=someone\r\n"),
            "tree made in %s", kTree);
}

// The text of the item of `tree` under `parent` (null: the roots) whose
// text ends in `suffix`: the C: drive's item is labelled after its volume.
std::string ChildEndingIn(HWND tree, HTREEITEM parent, const std::string& suffix) {
  std::string found;
  wtest::WaitUntil(
      [&] {
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        for (HTREEITEM child = TreeView_GetChild(tree, parent); child != nullptr;
             child = TreeView_GetNextSibling(tree, child)) {
          const std::string text = wui::TreeItemText(tree, child);
          if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found = text;
            return true;
          }
        }
        return false;
      },
      kWaitMs);
  return found;
}

// Desktop, My Computer, the C: drive, Downloads.
bool ChooseDownloads(const wui::DialogProgram& program) {
  std::string drive;
  {
    // Read the drive's label in a first browser, then pick with it.
    wui::Click(program.Main(), kSelectTarget);
    HWND browser = wui::WaitForDialog(program.Id(), nullptr, kWaitMs, program.Main());
    HWND tree = browser != nullptr ? FindWindowExA(browser, nullptr, "SysTreeView32", nullptr) : nullptr;
    if (!ok(tree != nullptr, "folder browser with a tree")) return false;
    HTREEITEM desktop = wui::WaitForTreeChild(tree, nullptr, "Desktop", kWaitMs);
    HTREEITEM computer = desktop != nullptr ? wui::WaitForTreeChild(tree, desktop, "My Computer", kWaitMs) : nullptr;
    if (computer != nullptr) drive = ChildEndingIn(tree, computer, "(C:)");
    wui::Click(browser, IDCANCEL);
    wtest::WaitUntil([&] { return !IsWindow(browser) && IsWindowEnabled(program.Main()); }, kWaitMs);
  }
  if (!ok(!drive.empty(), "My Computer lists the C: drive")) return false;
  return ok(wui::ChooseInFolderBrowser(program.Id(), program.Main(), kSelectTarget,
                                       {"Desktop", "My Computer", drive, "Downloads"}, kWaitMs),
            "C:\\Downloads chosen through %s", drive.c_str());
}

void TakePictures(const std::string& programPath) {
  if (!MakeTree()) return;
  wui::DialogProgram program(programPath, kMainCaption, kWaitMs);
  if (!ok(program.Up(), "main dialog shown") || !ChooseDownloads(program)) return;
  HWND main = program.Main();
  wui::Click(main, IDOK);

  HWND box = nullptr;
  wtest::WaitUntil([&] { return (box = wui::FindDialog(program.Id(), kInfoCaption, main)) != nullptr; }, kWaitMs);
  if (!ok(box != nullptr, "the scan ends with its summary box")) return;
  ok(wui::MessageBoxText(box) == kRestartText, "summary [%s]", wui::MessageBoxText(box).c_str());
  wui::Click(box, IDOK);
  ok(wtest::WaitUntil([&] { return !IsWindow(box) && IsWindowEnabled(main); }, kWaitMs), "summary box closed");

  // Both files found and deleted, each with its detection name: four rows.
  HWND list = GetDlgItem(main, kResultsList);
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < wui::ListRowCount(list); ++i) rows.emplace_back(wui::ListCell(list, i, 0), wui::ListCell(list, i, 1));
  std::sort(rows.begin(), rows.end());
  const std::vector<std::pair<std::string, std::string>> expected = {{kScriptFile, "deleted"},
                                                                      {kScriptFile, "infected Tarvix(mIRC)"},
                                                                      {kProgramFile, "deleted"},
                                                                      {kProgramFile, "infected Tarvix"}};
  if (!ok(rows == expected, "%zu rows: both files found and deleted", rows.size())) {
    for (const auto& row : rows) wtest::Trace("row %s | %s", row.first.c_str(), row.second.c_str());
  }
  ok(!wtest::FileExists(kProgramFile) && !wtest::FileExists(kScriptFile), "both files deleted");
  ok(wui::ControlText(main, kStatusLine) == "System scan complete", "status [%s]",
     wui::ControlText(main, kStatusLine).c_str());
  Picture(main, "main_dialog_after_scan");

  wui::Click(main, kAbout);
  HWND about = program.WaitForOther(kAboutCaption);
  if (ok(about != nullptr, "About box shown")) {
    Picture(about, "about_box");
    wui::Click(about, IDOK);
    ok(wtest::WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(main); }, kWaitMs), "About box closed");
  }
  wui::Click(main, IDCANCEL);
  HWND confirm = program.WaitForOther(kInfoCaption);
  if (ok(confirm != nullptr, "exit confirmation shown")) wui::Click(confirm, IDYES);
  ok(program.EndsWithZero(), "the program ends with status 0");
  wtest::RemoveTree(kTree);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: readme_pictures PROGRAM_EXE PICTURE_FOLDER\n");
    return 2;
  }
  PictureFolder = wtest::WindowsPath(argv[2]);
  wtest::MakeFolders(PictureFolder);
  TakePictures(wtest::WindowsPath(argv[1]));
  return wtest::Finish();
}
