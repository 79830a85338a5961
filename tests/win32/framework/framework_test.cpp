// The framework's own logic under Wine: message maps (first match wins, a
// class's entries before its base's, commands by code and id, results given
// back the way the dialog manager wants them), Default(), data exchange
// order, reflection, the modal loop's pre-translation order, owners and
// centring, modal loops that serve messages sent from other threads, and the
// application named after its program file.
//   framework_test                    every check
//   framework_test --app-name FILE    child mode: writes the application's name to FILE
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/dialog.h"
#include "framework/list_ctrl.h"
#include "framework/static.h"
#include "framework_test_ids.h"
#include "wprocess.h"
#include "wtest.h"

namespace {

// One log shared by handlers and scripts; the tests that check it clear it first, and Noted joins
// its entries with commas.
std::vector<std::string> Events;
void Note(const std::string& event) { Events.push_back(event); }
std::string Noted() {
  std::string all;
  for (const std::string& event : Events) all += (all.empty() ? "" : ", ") + event;
  return all;
}

// Reads at most 255 characters; the buffer starts empty, so a failed call gives an empty string.
std::string TextOf(HWND window) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// The step number travels in wParam.
const UINT kStep = WM_APP;  // runs the next step of a dialog's script
// The DoModal result when the timer fires; it differs from IDOK and IDCANCEL, so a timed-out
// script shows up as its own failure.
const INT_PTR kDeadlinePassed = 99;
// Also bounds the waits and sends of the helper threads below.
const DWORD kDeadlineMs = 20000;

// A dialog that runs a test script from inside its own modal loop, one step
// per posted message, and ends itself if the test never does.
class ScriptedDialog : public CDialog {
 public:
  using Script = std::function<void(ScriptedDialog& dialog, int step)>;
  ScriptedDialog(UINT templateId, Script script) : CDialog(templateId), Run(std::move(script)) {}

  HWND Window() const { return Hwnd; }
  // Posts rather than calls, so the step runs later from the modal loop, after the current handler
  // has returned.
  void Continue(int step) { PostMessageA(Hwnd, kStep, step, 0); }

 protected:
  // The base's init runs first, and the data exchange test's expected events show that it binds
  // the controls there, before step 0 can run. The timer has id 1, and step 0 is posted so the
  // script starts only once the modal loop pumps messages.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetTimer(Hwnd, 1, kDeadlineMs, nullptr);
    Continue(0);
    return TRUE;
  }
  // Notes the event before ending, so the logs show which way the dialog closed.
  void OnOK() override {
    Note("ok");
    CDialog::OnOK();
  }
  void OnCancel() override {
    Note("cancel");
    CDialog::OnCancel();
  }
  // Built once on first use and chained to CDialog's map; derived classes chain to this map in
  // turn.
  const MessageMap* GetMessageMap() const override {
    static const MessageEntry entries[] = {
        OnMessage<&ScriptedDialog::OnStep>(kStep),
        OnMessage<&ScriptedDialog::OnDeadline>(WM_TIMER),
    };
    static const MessageMap map = MakeMessageMap(CDialog::GetMessageMap(), entries);
    return &map;
  }

 private:
  LRESULT OnStep(WPARAM step, LPARAM) {
    Run(*this, static_cast<int>(step));
    return 0;
  }
  // Any WM_TIMER ends the dialog, so a script that never finishes cannot block the run.
  LRESULT OnDeadline(WPARAM, LPARAM) {
    Note("deadline passed");
    EndDialog(kDeadlinePassed);
    return 0;
  }
  Script Run;
};

// --- Message maps -------------------------------------------------------

const UINT kFirstMessage = WM_APP + 10;
const UINT kBaseOnlyMessage = WM_APP + 11;

// Also handles kFirstMessage, with result 1, which must never be seen because MapDerived's entries
// come first.
class MapBase : public ScriptedDialog {
 public:
  using ScriptedDialog::ScriptedDialog;

 protected:
  const MessageMap* GetMessageMap() const override {
    static const MessageEntry entries[] = {
        OnMessage<&MapBase::OnFirstInBase>(kFirstMessage),
        OnMessage<&MapBase::OnBaseOnly>(kBaseOnlyMessage),
    };
    static const MessageMap map = MakeMessageMap(ScriptedDialog::GetMessageMap(), entries);
    return &map;
  }

 private:
  LRESULT OnFirstInBase(WPARAM, LPARAM) {
    Note("base first");
    return 1;
  }
  LRESULT OnBaseOnly(WPARAM, LPARAM) {
    Note("base only");
    return 30;
  }
};

class MapDerived : public MapBase {
 public:
  using MapBase::MapBase;

 protected:
  const MessageMap* GetMessageMap() const override {
    // There are two entries for kFirstMessage, and the one listed first must win, giving 2. The
    // command entry matches only BN_CLICKED from IDC_COMMAND.
    static const MessageEntry entries[] = {
        OnMessage<&MapDerived::OnFirst>(kFirstMessage),
        OnMessage<&MapDerived::OnFirstAgain>(kFirstMessage),
        OnCommand<&MapDerived::OnCommandClicked>(BN_CLICKED, IDC_COMMAND),
        OnMessage<&MapDerived::OnQueryDragIcon>(WM_QUERYDRAGICON),
        OnMessage<&MapDerived::OnSysCommand>(WM_SYSCOMMAND),
    };
    static const MessageMap map = MakeMessageMap(MapBase::GetMessageMap(), entries);
    return &map;
  }

 private:
  LRESULT OnFirst(WPARAM, LPARAM) {
    Note("derived first");
    return 2;
  }
  LRESULT OnFirstAgain(WPARAM, LPARAM) {
    Note("derived first again");
    return 3;
  }
  void OnCommandClicked() { Note("command"); }
  // WM_QUERYDRAGICON is among the messages whose result a dialog procedure returns directly rather
  // than through DWLP_MSGRESULT; the test expects 0x1234 back from SendMessage.
  LRESULT OnQueryDragIcon(WPARAM, LPARAM) { return 0x1234; }
  LRESULT OnSysCommand(WPARAM, LPARAM) {
    Note("syscommand");
    // Passes SC_CLOSE on to default processing, which closes the dialog by way of IDCANCEL, so
    // OnCancel notes "cancel".
    return Default();
  }
};

void TestMessageMap() {
  wtest::Trace("message map");
  Events.clear();
  // The double click and the command from IDC_SECOND match no entry, so only one "command" event
  // is expected.
  MapDerived dialog(IDD_TEST_MAIN, [](ScriptedDialog& d, int) {
    HWND w = d.Window();
    LRESULT result = SendMessageA(w, kFirstMessage, 0, 0);
    ok(result == 2, "the first matching entry of the class gives %d", static_cast<int>(result));
    result = SendMessageA(w, kBaseOnlyMessage, 0, 0);
    ok(result == 30, "the base's entry gives %d", static_cast<int>(result));
    const LPARAM button = reinterpret_cast<LPARAM>(GetDlgItem(w, IDC_COMMAND));
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_COMMAND, BN_CLICKED), button);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_COMMAND, BN_DOUBLECLICKED), button);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(IDC_SECOND, BN_CLICKED), 0);
    result = SendMessageA(w, WM_QUERYDRAGICON, 0, 0);
    ok(result == 0x1234, "WM_QUERYDRAGICON gives %#x", static_cast<unsigned>(result));
    // Default() hands the close command to the dialog manager: IDCANCEL.
    PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  const INT_PTR result = dialog.DoModal();
  ok(result == IDCANCEL, "DoModal gives %d", static_cast<int>(result));
  ok(Noted() == "derived first, base only, command, syscommand, cancel", "events: %s", Noted().c_str());
}

// --- Data exchange, reflection, pre-translation --------------------------

// A static control that notes what the framework does with it.
class RecordingStatic : public CStatic {
 public:
  RecordingStatic(const char* name, HBRUSH brush) : Name(name), Brush(brush) {}
  bool ClaimKeys = false;

  // Only WM_KEYDOWN is noted. Returning ClaimKeys as TRUE swallows the key before the dialog sees
  // it.
  BOOL PreTranslateMessage(MSG* message) override {
    if (message->message != WM_KEYDOWN) return FALSE;
    Note(Name + " pretranslate");
    return ClaimKeys;
  }

 protected:
  // Notes the control's text at bind time, which shows that binding comes before the exchanged
  // text is set.
  void PreSubclassWindow() override { Note(Name + " bound with " + TextOf(Hwnd)); }
  // Answers the reflected WM_CTLCOLORSTATIC with this control's own brush.
  const MessageMap* GetMessageMap() const override {
    static const MessageEntry entries[] = {
        OnMessage<&RecordingStatic::OnCtlColor>(ReflectedMessage(WM_CTLCOLORSTATIC)),
    };
    static const MessageMap map = MakeMessageMap(CStatic::GetMessageMap(), entries);
    return &map;
  }

 private:
  LRESULT OnCtlColor(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(Brush); }
  std::string Name;
  HBRUSH Brush;
};

// These are stock brushes, so nothing has to delete them.
HBRUSH const kFirstBrush = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
HBRUSH const kSecondBrush = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));

class ExchangeDialog : public ScriptedDialog {
 public:
  using ScriptedDialog::ScriptedDialog;
  RecordingStatic First{"first", kFirstBrush};
  RecordingStatic Second{"second", kSecondBrush};
  std::string FirstText = "from member";

  BOOL PreTranslateMessage(MSG* message) override {
    if (message->message == WM_KEYDOWN) Note("dialog pretranslate");
    return FALSE;
  }

 protected:
  // Notes "init" before the base's init and the first control's text after it, so the log shows
  // that the exchange ran inside the base's init.
  BOOL OnInitDialog() override {
    Note("init");
    ScriptedDialog::OnInitDialog();
    Note("after the base's init first shows " + TextOf(GetDlgItem(IDC_FIRST)));
    return TRUE;
  }
  // Binds second before first, so the expected events show binding in call order rather than by
  // id; the text exchange comes after both bindings.
  void DoDataExchange(CDataExchange& exchange) override {
    exchange.BindControl(IDC_SECOND, Second);
    exchange.BindControl(IDC_FIRST, First);
    exchange.ExchangeText(IDC_FIRST, FirstText);
  }
};

void TestDataExchange() {
  wtest::Trace("data exchange");
  Events.clear();
  ExchangeDialog dialog(IDD_TEST_MAIN, [](ScriptedDialog& d, int) {
    auto& e = static_cast<ExchangeDialog&>(d);
    HWND first = GetDlgItem(d.Window(), IDC_FIRST);
    // A bound control's wrapper is found by its handle; an unbound control has no wrapper.
    ok(e.First.GetSafeHwnd() == first && CWnd::FromHandle(first) == &e.First, "first is bound to its control");
    ok(CWnd::FromHandle(GetDlgItem(d.Window(), IDC_UNBOUND)) == nullptr, "a control nobody bound has no wrapper");
    d.EndDialog(IDOK);
  });
  ok(dialog.DoModal() == IDOK, "DoModal gives EndDialog's result");
  ok(Noted() == "init, second bound with second, first bound with first, after the base's init first shows from member",
     "events: %s", Noted().c_str());
  // After DoModal the control is destroyed and the wrapper holds no handle.
  ok(dialog.First.GetSafeHwnd() == nullptr, "the binding ends with the control");
}

void TestReflection() {
  wtest::Trace("reflected WM_CTLCOLORSTATIC");
  ExchangeDialog dialog(IDD_TEST_MAIN, [](ScriptedDialog& d, int) {
    HWND w = d.Window();
    HDC dc = GetDC(w);
    // Sends WM_CTLCOLORSTATIC to the dialog the way a static would send it to its parent; a bound
    // control gets the message reflected and answers with its brush.
    const auto colourFor = [&](int id) {
      return reinterpret_cast<HBRUSH>(SendMessageA(w, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(GetDlgItem(w, id))));
    };
    ok(colourFor(IDC_FIRST) == kFirstBrush, "first answers with its brush");
    ok(colourFor(IDC_SECOND) == kSecondBrush, "second answers with its brush");
    const HBRUSH unbound = colourFor(IDC_UNBOUND);
    ok(unbound != kFirstBrush && unbound != kSecondBrush, "an unbound static gets another brush");
    ReleaseDC(w, dc);
    d.EndDialog(IDOK);
  });
  dialog.DoModal();
}

void TestPreTranslation() {
  wtest::Trace("pre-translation in the modal loop");
  Events.clear();
  ExchangeDialog dialog(IDD_TEST_MAIN, [](ScriptedDialog& d, int step) {
    auto& e = static_cast<ExchangeDialog&>(d);
    HWND first = e.First.GetSafeHwnd();
    if (step == 0) {
      // Clears the "init" and binding events logged before step 0.
      Events.clear();
      e.First.ClaimKeys = true;
      // Posted, not sent, so the key passes through the modal loop's pre-translation; step 1 is
      // posted after it and so runs once the key has been handled.
      PostMessageA(first, WM_KEYDOWN, VK_ESCAPE, 1);
      d.Continue(1);
    } else {
      ok(Noted() == "first pretranslate", "a claimed Escape: %s", Noted().c_str());
      e.First.ClaimKeys = false;
      PostMessageA(first, WM_KEYDOWN, VK_ESCAPE, 1);
    }
  });
  ok(dialog.DoModal() == IDCANCEL, "the unclaimed Escape cancels the dialog");
  // The claimed key reaches only the control. The unclaimed one passes the control and then the
  // dialog, after which Escape cancels.
  ok(Noted() == "first pretranslate, first pretranslate, dialog pretranslate, cancel", "events: %s", Noted().c_str());
}

// --- Owners, centring ----------------------------------------------------

POINT CentreOf(HWND window) {
  // The midpoint of the window rectangle in screen coordinates; integer halving is why Near allows
  // one pixel of difference.
  RECT r;
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool Near(POINT a, POINT b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; }

void TestOwnerAndCentring() {
  wtest::Trace("owner and centring");
  ScriptedDialog outer(IDD_TEST_MAIN, [](ScriptedDialog& o, int) {
    HWND main = o.Window();
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The main dialog is centred in the work area, not the whole screen.
    const POINT screenCentre{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
    const POINT mainCentre = CentreOf(main);
    ok(GetWindow(main, GW_OWNER) == nullptr, "the main window has no owner");
    ok(Near(mainCentre, screenCentre), "main centred at %ld,%ld, screen's centre %ld,%ld", mainCentre.x, mainCentre.y,
       screenCentre.x, screenCentre.y);

    ScriptedDialog inner(IDD_TEST_OWNED, [main](ScriptedDialog& i, int) {
      HWND owned = i.Window();
      // The inner dialog is given no parent, so its owner comes from the application's main
      // window, which is set below.
      ok(GetWindow(owned, GW_OWNER) == main, "a dialog without parent is owned by the main window");
      ok(!IsWindowEnabled(main), "the owner is disabled");
      ok(IsWindowVisible(owned), "the dialog is shown though its template is not visible");
      const POINT ownedCentre = CentreOf(owned);
      const POINT mainCentre = CentreOf(main);
      ok(Near(ownedCentre, mainCentre), "owned centred at %ld,%ld, owner's centre %ld,%ld", ownedCentre.x,
         ownedCentre.y, mainCentre.x, mainCentre.y);
      i.EndDialog(IDOK);
    });
    ok(inner.DoModal() == IDOK, "the owned dialog ends with IDOK");
    ok(IsWindowEnabled(main), "the owner is enabled again");
    o.EndDialog(IDOK);
  });
  // Set before DoModal so the owned dialog finds its owner, and cleared afterwards so later tests
  // do not inherit it.
  AfxGetApp()->MainWnd = &outer;
  ok(outer.DoModal() == IDOK, "the main dialog ends with IDOK");
  AfxGetApp()->MainWnd = nullptr;
}

// --- Messages sent from another thread -----------------------------------

// Waits for a window of this process captioned `caption`, sends `text` to
// `control` from this (other) thread, and then closes that window.
struct SendWhileOpen {
  const char* caption;
  HWND control;
  const char* text;
  bool served = false;

  // Looks for a dialog-class window ("#32770") with the caption. SendMessageTimeoutA into another
  // thread is delivered only while that thread retrieves messages, so served shows that the modal
  // loop ran. The posted IDOK click then closes the window that was found.
  static DWORD WINAPI Run(void* parameter) {
    auto* self = static_cast<SendWhileOpen*>(parameter);
    HWND window = nullptr;
    wtest::WaitUntil([&] { return (window = FindWindowA("#32770", self->caption)) != nullptr; }, kDeadlineMs);
    DWORD_PTR result = 0;
    self->served = SendMessageTimeoutA(self->control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(self->text),
                                       SMTO_NORMAL, kDeadlineMs, &result) != 0;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
  }
};

// The thread keeps a pointer to the sender, which must outlive it; Served waits for the thread
// before the caller reads the flag.
HANDLE StartSender(SendWhileOpen& sender) { return CreateThread(nullptr, 0, &SendWhileOpen::Run, &sender, 0, nullptr); }

bool Served(SendWhileOpen& sender, HANDLE thread) {
  WaitForSingleObject(thread, kDeadlineMs);
  CloseHandle(thread);
  return sender.served;
}

void TestSendsFromOtherThreads() {
  wtest::Trace("messages sent from another thread");
  HWND control = nullptr;
  // Declared outside the script because its thread outlives the step that starts it, ends the
  // outer dialog, and is checked after DoModal returns.
  SendWhileOpen duringLoop{"framework test", nullptr, "sent during the dialog"};
  HANDLE loopSender = nullptr;
  ScriptedDialog outer(IDD_TEST_MAIN, [&](ScriptedDialog& o, int) {
    control = GetDlgItem(o.Window(), IDC_FIRST);
    // Three loops are tested in turn: MessageBoxA's own, a nested owned dialog's, and then the
    // outer dialog's own.
    SendWhileOpen duringBox{"busy box", control, "sent during a message box"};
    HANDLE thread = StartSender(duringBox);
    MessageBoxA(o.Window(), "waiting", "busy box", MB_OK);
    ok(Served(duringBox, thread) && TextOf(control) == duringBox.text, "a send during a message box is served");

    SendWhileOpen duringDialog{"owned test", control, "sent during an owned dialog"};
    thread = StartSender(duringDialog);
    // A temporary dialog with an empty script; the sender's IDOK closes it.
    ScriptedDialog(IDD_TEST_OWNED, [](ScriptedDialog&, int) {}).DoModal();
    ok(Served(duringDialog, thread) && TextOf(control) == duringDialog.text, "a send during an owned dialog is served");

    // This one ends the dialog with IDOK once its send has been served.
    duringLoop.control = control;
    loopSender = StartSender(duringLoop);
  });
  AfxGetApp()->MainWnd = &outer;
  ok(outer.DoModal() == IDOK, "the sender ended the dialog");
  AfxGetApp()->MainWnd = nullptr;
  ok(loopSender != nullptr && Served(duringLoop, loopSender), "a send during the dialog's own loop is served");
}

// --- List control ----------------------------------------------------------

std::string CellText(HWND list, int row, int column) {
  // The row goes in wParam and the column in iSubItem; at most 63 characters come back.
  char text[64] = "";
  LVITEMA item = {};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  return text;
}

class ListDialog : public ScriptedDialog {
 public:
  using ScriptedDialog::ScriptedDialog;
  CListCtrl List;

 protected:
  void DoDataExchange(CDataExchange& exchange) override { exchange.BindControl(IDC_LIST, List); }
};

void TestListCtrl() {
  wtest::Trace("list control");
  ListDialog dialog(IDD_TEST_MAIN, [](ScriptedDialog& d, int) {
    CListCtrl& list = static_cast<ListDialog&>(d).List;
    HWND w = list.GetSafeHwnd();
    ok(list.InsertColumn(0, "Files", LVCFMT_LEFT, 300) == 0, "first column");
    ok(list.InsertColumn(1, "Status", LVCFMT_LEFT, 140) == 1, "second column");
    ok(SendMessageA(w, LVM_GETCOLUMNWIDTH, 0, 0) == 300 && SendMessageA(w, LVM_GETCOLUMNWIDTH, 1, 0) == 140,
       "column widths");
    // Inserting at row 0 twice pushes "older" down to row 1.
    ok(list.InsertItem(0, "older") == 0 && list.InsertItem(0, "newer") == 0, "rows inserted at the top");
    ok(list.SetItemText(0, 1, "newer status"), "SetItemText");
    ok(CellText(w, 0, 0) == "newer" && CellText(w, 1, 0) == "older", "the newest row is on top");
    ok(CellText(w, 0, 1) == "newer status" && CellText(w, 1, 1).empty(), "status [%s] [%s]",
       CellText(w, 0, 1).c_str(), CellText(w, 1, 1).c_str());
    d.EndDialog(IDOK);
  });
  dialog.DoModal();
}

// An application given no name takes its program file's, also from a folder
// whose path is longer in UTF-8 (this program's code page, as the
// program's) than MAX_PATH bytes: 150 Cyrillic letters, 300 bytes.
void TestNameAfterModule() {
  wtest::Trace("the application named after its program file");
  if (!ok(GetACP() == CP_UTF8, "this test program runs with code page %u, not UTF-8", GetACP())) return;
  std::string folder = wtest::FreshFolder("module");
  // A backslash before letters 1, 51 and 101 makes three folders of 50 letters. Each letter is two
  // bytes in UTF-8, so the 150 letters add 300 bytes plus three backslashes.
  for (int i = 1; i <= 150; ++i) folder += i % 50 == 1 ? "\\Д" : "Д";
  wtest::MakeFolders(folder);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string copy = folder + "\\framework_test.exe";
  const std::string named = folder + "\\name.txt";
  // The size check confirms that the path really exceeds MAX_PATH bytes.
  ok(folder.size() > MAX_PATH && CopyFileA(self, copy.c_str(), FALSE), "cannot copy the program");
  DWORD exitCode = 1;
  ok(wtest::RunAndWait("\"" + copy + "\" --app-name \"" + named + "\"", 60000, &exitCode) && exitCode == 0,
     "the copy did not run");
  std::string name;
  // The expected name is the program's file name without its .exe.
  ok(wtest::ReadBytes(named, &name) && name == "framework_test", "named [%s]", name.c_str());
}

class TestApp : public CWinApp {
 public:
  // Runs every test in this order from the application's InitInstance; two of the tests set
  // AfxGetApp()->MainWnd and then clear it again.
  BOOL InitInstance() override {
    TestMessageMap();
    TestDataExchange();
    TestReflection();
    TestPreTranslation();
    TestOwnerAndCentring();
    TestSendsFromOtherThreads();
    TestListCtrl();
    TestNameAfterModule();
    return FALSE;
  }
};

// The child mode's application is given no name, so its AppName must come from the program file.
class NamedApp : public CWinApp {
 public:
  BOOL InitInstance() override { return FALSE; }
};

}  // namespace

int main(int argc, char** argv) {
  // Child mode: the name is written after RunApplication, with exit status 0 only when the write
  // succeeded.
  if (argc == 3 && std::string(argv[1]) == "--app-name") {
    NamedApp app;
    RunApplication(GetModuleHandleA(nullptr));
    return wtest::WriteBytes(argv[2], app.AppName()) ? 0 : 1;
  }
  TestApp app;
  RunApplication(GetModuleHandleA(nullptr));
  return wtest::Finish();
}
