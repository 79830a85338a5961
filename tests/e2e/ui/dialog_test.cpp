// The main dialog and the About box of the real program, driven from
// outside the way a user meets them.
//
//   dialog_test PROGRAM_EXE PICTURE_FOLDER TREE_FOLDER SCENARIO
//
// SCENARIO is one of: start, about, exit, browse. Pictures of the dialogs
// are written to PICTURE_FOLDER as BMP files; TREE_FOLDER is a folder that
// the browse scenario picks through the folder browser.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "autostart_value.h"
#include "folder_browser.h"
#include "list_view.h"
#include "screenshot.h"
#include "tree_view.h"
#include "ui_driver.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

// The captions and texts below are compared exactly, so any change in the program's wording fails
// the matching checks.
const char kMainCaption[] = "Tarvix Detection & Clean";
const char kAboutCaption[] = "About Tarvix removal tool";
const char kConfirmCaption[] = "Information";
const char kConfirmText[] = "Are you sure you want to exit ?";
const char kStartStatus[] = "Press Scan button to start scan";
// One timeout serves every wait in this file: a dialog coming up, a window closing, the process
// ending and the sent WM_NULL.
const DWORD kWaitMs = 20000;

// Control ids of the main dialog; the same numbers appear in kMainChildren, so both must change
// together.
const int kSelectTarget = 3;
const int kResultsList = 1000;
const int kStatusLine = 1001;
const int kLinkLabel = 1002;
const int kAbout = 1003;

// Set once in main before any scenario runs; Picture and the Program constructor read them.
std::string ProgramPath;
std::string PictureFolder;
std::string TreeFolder;  // a Unix path

// Writes PICTURE_FOLDER\name.bmp, for example "main_dialog" gives PICTURE_FOLDER\main_dialog.bmp;
// a failed save is only recorded, and the scenario goes on.
void Picture(HWND window, const char* name) {
  const std::string path = PictureFolder + "\\" + name + ".bmp";
  ok(wui::SaveWindowPicture(window, path), "picture %s", path.c_str());
}

// One run of the program with its main dialog up.
class Program {
 public:
  // The path is quoted so that a path with spaces stays one argument; if the start fails, Id and
  // Main stay zero and Up() is false, so scenarios return early.
  Program() {
    Process = wtest::StartProcess("\"" + ProgramPath + "\"");
    if (!ok(Process != nullptr, "program started")) return;
    Id = GetProcessId(Process);
    Main = wui::WaitForDialog(Id, kMainCaption, kWaitMs);
    ok(Main != nullptr, "main dialog shown");
  }
  // A scenario that returned early may leave the program running; it is killed with status 255 so
  // that no process outlives the test, and the handle is closed either way.
  ~Program() {
    if (Process == nullptr) return;
    if (WaitForSingleObject(Process, 0) == WAIT_TIMEOUT) TerminateProcess(Process, 255);
    CloseHandle(Process);
  }
  // Copying is deleted because the destructor closes the process handle, and two copies would
  // close it twice.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Up() const { return Main != nullptr; }
  HWND Dialog(const char* caption) const { return wui::WaitForDialog(Id, caption, kWaitMs, Main); }
  // Whether the program ends in time with exit status 0.
  bool EndsWithZero() const {
    // With && short-circuiting, code is compared only after GetExitCodeProcess has filled it.
    DWORD code = 1;
    return WaitForSingleObject(Process, kWaitMs) == WAIT_OBJECT_0 && GetExitCodeProcess(Process, &code) && code == 0;
  }
  // A zero timeout only polls: WAIT_TIMEOUT means the process has not yet ended.
  bool Running() const { return WaitForSingleObject(Process, 0) == WAIT_TIMEOUT; }

  HANDLE Process = nullptr;
  DWORD Id = 0;
  HWND Main = nullptr;
};

// --- start: the state at start ---------------------------------------------

struct ChildRow {
  const char* className;
  int id;
  const char* text;  // null: not compared
  DWORD style;       // besides WS_CHILD and WS_VISIBLE
};

// The controls in template order (tab order); statics without id have -1.
const ChildRow kMainChildren[] = {
    {"Button", IDOK, "Sca&n", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED},
    {"Button", IDCANCEL, "&Exit", BS_PUSHBUTTON | WS_TABSTOP},
    {"Static", -1, "Detects and removes:", SS_LEFT | WS_GROUP},
    {"SysListView32", kResultsList, nullptr, LVS_REPORT | WS_BORDER | WS_TABSTOP},
    {"Static", kStatusLine, kStartStatus, SS_LEFT | WS_GROUP},
    {"Static", -1, "For a complete protection against viruses please download Varden solutions from:",
     SS_LEFT | WS_GROUP},
    {"Static", -1, "", SS_ETCHEDHORZ},
    {"Static", -1, "", SS_ETCHEDHORZ},
    {"Static", kLinkLabel, "www.varden.example", SS_LEFT | WS_GROUP},
    {"Button", kSelectTarget, "&Select Target", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"Static", -1, "Tarvix", SS_LEFT | WS_GROUP},
    {"Button", kAbout, "&About", BS_PUSHBUTTON | WS_TABSTOP},
};

const ChildRow kAboutChildren[] = {
    {"Static", -1, "Tarvix removal tool", SS_LEFT | SS_NOPREFIX | WS_GROUP},
    {"Static", -1, "Copyright (C) Varden solutions", SS_LEFT | WS_GROUP},
    {"Static", -1, nullptr, SS_ICON},
    {"Static", kLinkLabel, "http://www.varden.example/", SS_LEFT | WS_GROUP},
    {"Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

// The dialog manager moves the default-button style with the focus, so
// for buttons only the other bits are compared.
template <size_t N>
void CheckChildren(HWND dialog, const ChildRow (&rows)[N]) {
  HWND child = GetWindow(dialog, GW_CHILD);
  for (size_t i = 0; i < N; ++i, child = GetWindow(child, GW_HWNDNEXT)) {
    const ChildRow& row = rows[i];
    // A missing control ends the walk, since GW_HWNDNEXT of a null window finds nothing more.
    if (!ok(child != nullptr, "control %zu missing", i)) return;
    const std::string className = wui::ClassName(child);
    // A static with id -1 reads back as 0xFFFF; going through short turns it back into -1 so that
    // it matches the rows.
    const int id = static_cast<int>(static_cast<short>(GetDlgCtrlID(child)));
    ok(className == row.className && id == row.id, "control %zu is %s %d, not %s %d", i, className.c_str(), id,
       row.className, row.id);
    if (row.text != nullptr) {
      const std::string text = wui::WindowText(child);
      ok(text == row.text, "control %zu text [%s]", i, text.c_str());
    }
    // WS_CHILD and WS_VISIBLE are left out of the rows, so they are cleared here before comparing.
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)) & ~(WS_CHILD | WS_VISIBLE);
    DWORD wanted = row.style;
    if (wanted & WS_BORDER) {
      // The list view trades its border for a sunken edge.
      const LONG_PTR exStyle = GetWindowLongPtrA(child, GWL_EXSTYLE);
      // After checking either form of border, both sides drop WS_BORDER so that the remaining bits
      // compare exactly.
      ok((style & WS_BORDER) || (exStyle & WS_EX_CLIENTEDGE), "control %zu has no border", i);
      style &= ~WS_BORDER;
      wanted &= ~WS_BORDER;
    }
    if (className == "Button") {
      // For example, the Select Target row says BS_DEFPUSHBUTTON, but while another button has the
      // focus it is a plain push button; only the type bits differ.
      style &= ~BS_TYPEMASK;
      wanted &= ~BS_TYPEMASK;
    }
    ok(style == wanted, "control %zu style %#lx, not %#lx", i, style, wanted);
  }
  // After N rows the next sibling must be null, so an extra control fails the check.
  ok(child == nullptr, "more controls than %zu", N);
}

// Exit, then Yes: the program ends with status 0.
void ExitWithYes(Program& program) {
  // IDCANCEL is the Exit button of the main dialog.
  wui::Click(program.Main, IDCANCEL);
  HWND box = program.Dialog(kConfirmCaption);
  if (!ok(box != nullptr, "confirmation shown")) return;
  wui::Click(box, IDYES);
  ok(program.EndsWithZero(), "program ends with status 0 after Yes");
}

void ScenarioStart() {
  // The value is added before the program starts, so its absence once the dialog is up shows that
  // the startup removed it.
  ok(wui::AddAutostartValue() && wui::HasAutostartValue(), "autostart value set up");
  Program program;
  if (!program.Up()) return;
  HWND main = program.Main;
  ok(!wui::HasAutostartValue(), "the autostart value is gone once the dialog is up");

  CheckChildren(main, kMainChildren);
  const auto columns = wui::ListColumns(GetDlgItem(main, kResultsList));
  ok(columns.size() == 2, "%zu columns", columns.size());
  if (columns.size() == 2) {
    ok(columns[0].Title == "Files" && columns[0].Width == 300, "column 0 [%s] %d", columns[0].Title.c_str(),
       columns[0].Width);
    ok(columns[1].Title == "Status" && columns[1].Width == 140, "column 1 [%s] %d", columns[1].Title.c_str(),
       columns[1].Width);
  }
  ok(wui::ListRowCount(GetDlgItem(main, kResultsList)) == 0, "the list starts empty");
  // The main dialog is expected centred on the work area, not on the whole screen.
  ok(wui::IsCentredOn(main, wui::WorkArea()), "centred on the screen");
  ok(GetWindow(main, GW_OWNER) == nullptr, "the main dialog has no owner");
  ok(GetWindowLongPtrA(main, GWL_EXSTYLE) & WS_EX_APPWINDOW, "WS_EX_APPWINDOW");
  Picture(main, "main_dialog");
  // Ending through Yes checks the status; the destructor then finds the process gone and does not
  // terminate it.
  ExitWithYes(program);
}

// --- about: the About box and the system menu -------------------------------

// Opens the About box by `open`, checks it, and closes it by `close`.
template <typename Open, typename Close>
void CheckAboutBox(const Program& program, const char* how, Open open, Close close, bool picture = false) {
  wtest::Trace("About box from %s", how);
  // open runs before the wait, and the wait finds the box through the main dialog's process.
  open();
  HWND about = program.Dialog(kAboutCaption);
  if (!ok(about != nullptr, "About box from %s", how)) return;
  CheckChildren(about, kAboutChildren);
  ok(GetWindow(about, GW_OWNER) == program.Main, "owned by the main dialog");
  // A disabled main dialog shows that the About box is modal.
  ok(!IsWindowEnabled(program.Main), "the main dialog is disabled while the About box is open");
  ok(wui::IsCentredOn(about, wui::WindowRect(program.Main)), "centred over the main dialog");
  if (picture) Picture(about, "about_box");
  close(about);
  // The main dialog is enabled again only once the box has ended, so both conditions are awaited
  // together after close.
  ok(wtest::WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(program.Main); }, kWaitMs),
     "About box from %s ends and the main dialog is enabled", how);
}

void ScenarioAbout() {
  Program program;
  if (!program.Up()) return;
  HWND main = program.Main;
  // Each call returns an opener that keeps its command by value, ready to be passed as
  // CheckAboutBox's open.
  const auto systemCommand = [main](WPARAM command) { return [main, command] { wui::SystemCommand(main, command); }; };

  // Only this first opening takes the picture; the three calls differ in how the box is opened and
  // closed.
  CheckAboutBox(
      program, "its button", [&] { wui::Click(main, kAbout); }, [](HWND about) { wui::Click(about, IDOK); }, true);
  CheckAboutBox(program, "system command 16", systemCommand(16), [](HWND about) { wui::PressKey(about, VK_ESCAPE); });
  CheckAboutBox(program, "system command 31", systemCommand(31),
                [](HWND about) { wui::SystemCommand(about, SC_CLOSE); });

  // Commands 15 and 32 do not open it: the Exit confirmation asked for after
  // them comes up with no About box before it.
  wui::SystemCommand(main, 15);
  wui::SystemCommand(main, 32);
  // Escape on the main dialog asks for the Exit confirmation, which the next wait relies on.
  wui::PressKey(main, VK_ESCAPE);
  HWND box = program.Dialog(kConfirmCaption);
  ok(box != nullptr && wui::FindDialog(program.Id, kAboutCaption) == nullptr,
     "commands 15 and 32 open no About box");
  // No keeps the program running, so that ExitWithYes can still end it and check its status.
  if (box != nullptr) wui::Click(box, IDNO);
  ok(wtest::WaitUntil([&] { return !IsWindow(box) && IsWindowEnabled(main); }, kWaitMs), "No closes the box");
  ExitWithYes(program);
}

// --- exit: the confirmation ---------------------------------------------------

struct ExitWay {
  const char* name;
  // The lambdas in kExitWays capture nothing, so they convert to this plain function pointer.
  void (*ask)(HWND main);
};

const ExitWay kExitWays[] = {
    {"Exit", [](HWND main) { wui::Click(main, IDCANCEL); }},
    {"Escape", [](HWND main) { wui::PressKey(main, VK_ESCAPE); }},
    {"the close box", [](HWND main) { wui::SystemCommand(main, SC_CLOSE); }},
};

// Returns null when no confirmation comes; callers then skip that way.
HWND AskToExit(const Program& program, const ExitWay& way) {
  way.ask(program.Main);
  HWND box = program.Dialog(kConfirmCaption);
  if (!ok(box != nullptr, "%s asks", way.name)) return nullptr;
  const std::string text = wui::MessageBoxText(box);
  ok(text == kConfirmText, "%s: text [%s]", way.name, text.c_str());
  ok(wui::HasYesNoButtons(box), "%s: Yes and No", way.name);
  ok(GetWindow(box, GW_OWNER) == program.Main, "%s: owned by the main dialog", way.name);
  return box;
}

void ScenarioExit() {
  {
    Program program;
    if (!program.Up()) return;
    // Only the first confirmation is pictured, since every way shows the same box.
    bool pictured = false;
    for (const ExitWay& way : kExitWays) {
      wtest::Trace("%s, then No", way.name);
      HWND box = AskToExit(program, way);
      if (box == nullptr) continue;
      if (!pictured) Picture(box, "exit_confirmation");
      pictured = true;
      wui::Click(box, IDNO);
      ok(wtest::WaitUntil([&] { return !IsWindow(box) && IsWindowEnabled(program.Main); }, kWaitMs),
         "%s: No closes the box", way.name);
      // Running and visible together show that No neither ended the process nor hid the dialog.
      ok(program.Running() && IsWindowVisible(program.Main), "%s: No leaves the dialog open", way.name);
    }
  }
  for (const ExitWay& way : kExitWays) {
    wtest::Trace("%s, then Yes", way.name);
    Program program;
    if (!program.Up()) continue;
    HWND box = AskToExit(program, way);
    if (box == nullptr) continue;
    wui::Click(box, IDYES);
    ok(program.EndsWithZero(), "%s: Yes ends the program with status 0", way.name);
  }
}

// --- browse: choosing the target folder ---------------------------------------

// The folder browser that Select Target opens.
HWND OpenBrowser(const Program& program) {
  wui::Click(program.Main, kSelectTarget);
  // A null caption is passed, so the browser is found without matching its caption.
  HWND browser = program.Dialog(nullptr);
  if (!ok(browser != nullptr, "folder browser shown")) return nullptr;
  ok(GetWindow(browser, GW_OWNER) == program.Main, "the browser is owned by the main dialog");
  return browser;
}

// The first tree control in the browser; null if it has none.
HWND TreeOf(HWND browser) { return FindWindowExA(browser, nullptr, "SysTreeView32", nullptr); }

// Desktop, then "/", then each folder of the Unix path `path`.
HTREEITEM PickInTree(HWND tree, const std::vector<std::string>& names) {
  // A null item makes the first lookup search the roots; each item found is the parent of the
  // next, e.g. {"Desktop", "/"} finds Desktop, then "/" under it.
  HTREEITEM item = nullptr;
  for (const std::string& name : names) {
    item = wui::WaitForTreeChild(tree, item, name, kWaitMs);
    if (!ok(item != nullptr, "tree item [%s]", name.c_str())) return nullptr;
  }
  // Only the last item is selected, which is what the browser hands back on OK.
  wui::SelectTreeItem(tree, item);
  return item;
}


// Picks `names` in the browser and presses `button`; the browser must close.
void Choose(const Program& program, const std::vector<std::string>& names, int button, bool picture = false) {
  HWND browser = OpenBrowser(program);
  if (browser == nullptr) return;
  HWND tree = TreeOf(browser);
  ok(tree != nullptr, "the browser has a tree");
  // Empty names leave the browser's own selection, which the cancel cases use.
  if (tree != nullptr && !names.empty()) PickInTree(tree, names);
  if (picture) Picture(browser, "folder_browser");
  wui::Click(browser, button);
  ok(wtest::WaitUntil([&] { return !IsWindow(browser) && IsWindowEnabled(program.Main); }, kWaitMs),
     "the browser closes");
  // The main dialog is enabled again before its handler has taken the path;
  // a sent message is answered only once the handler has returned.
  DWORD_PTR answer = 0;
  // SendMessageTimeoutA returns 0 when the timeout runs out or the send fails, so a nonzero value
  // means the handler returned in time.
  ok(SendMessageTimeoutA(program.Main, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &answer) != 0,
     "the dialog answers after the browser");
}

void ScenarioBrowse() {
  {
    wtest::Trace("an item without a file-system path, then a drive root");
    Program program;
    if (!program.Up()) return;
    // My Computer has no file-system path, so Scan is expected to stay disabled.
    Choose(program, {"Desktop", "My Computer"}, IDOK);
    ok(!wui::IsControlEnabled(program.Main, IDOK), "My Computer leaves Scan disabled");
    Choose(program, {"Desktop", "/"}, IDOK);
    ok(wui::IsControlEnabled(program.Main, IDOK), "the drive root Z:\\ enables Scan");
    ExitWithYes(program);
  }
  {
    wtest::Trace("a folder, then a cancelled browser");
    Program program;
    if (!program.Up()) return;
    // Cancel before any choice must leave Scan disabled, as it was at start.
    Choose(program, {}, IDCANCEL);
    ok(!wui::IsControlEnabled(program.Main, IDOK), "a cancelled browser leaves Scan disabled");
    Choose(program, wui::TreePathOf(TreeFolder), IDOK, true);
    ok(wui::IsControlEnabled(program.Main, IDOK), "a chosen folder enables Scan");
    const std::string status = wui::ControlText(program.Main, kStatusLine);
    ok(status == kStartStatus, "the status line stays [%s]", status.c_str());
    // A cancel after a choice must not undo that choice.
    Choose(program, {}, IDCANCEL);
    ok(wui::IsControlEnabled(program.Main, IDOK), "cancelling keeps the earlier choice: Scan enabled");
    ExitWithYes(program);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 marks a usage error, apart from the result of the checks.
  if (argc != 5) {
    std::printf("usage: dialog_test PROGRAM_EXE PICTURE_FOLDER TREE_FOLDER start|about|exit|browse\n");
    return 2;
  }
  // The program and picture paths are turned into Windows form; TreeFolder stays a Unix path
  // because TreePathOf splits that form into tree names.
  ProgramPath = wtest::WindowsPath(argv[1]);
  PictureFolder = wtest::WindowsPath(argv[2]);
  TreeFolder = argv[3];
  // The picture folder is made before any scenario can save into it.
  wtest::MakeFolders(PictureFolder);
  const std::string scenario = argv[4];
  if (scenario == "start") {
    ScenarioStart();
  } else if (scenario == "about") {
    ScenarioAbout();
  } else if (scenario == "exit") {
    ScenarioExit();
  } else if (scenario == "browse") {
    ScenarioBrowse();
  } else {
    std::printf("unknown scenario %s\n", scenario.c_str());
    return 2;
  }
  // The result of all ok checks becomes the exit status.
  return wtest::Finish();
}
