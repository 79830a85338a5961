#include "dialog.h"

#include "app.h"
#include "centre_window.h"

namespace {
// The dialog manager takes the result of these messages from the dialog
// procedure's return value; every other result goes through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}
}  // namespace

INT_PTR CDialog::DoModal() {
  HWND owner = ModalOwner();
  const bool disableOwner = owner != nullptr && IsWindowEnabled(owner);
  if (disableOwner) ::EnableWindow(owner, FALSE);

  Ending = false;
  Result = -1;
  HWND dialog = CreateDialogParamA(AfxGetApp()->Instance(), MAKEINTRESOURCEA(TemplateId), owner, &CDialog::DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  if (dialog != nullptr) {
    ShowWindow(dialog, SW_SHOW);
    RunModalLoop();
  }

  // The owner is enabled before the dialog goes, so that it gets the
  // activation back.
  if (disableOwner) ::EnableWindow(owner, TRUE);
  if (dialog != nullptr && IsWindow(dialog)) DestroyWindow(dialog);
  return Result;
}

void CDialog::EndDialog(INT_PTR result) {
  Result = result;
  Ending = true;
}

HWND CDialog::ModalOwner() const {
  if (Parent != nullptr) return Parent->GetSafeHwnd();
  CWnd* main = AfxGetApp()->MainWnd;
  return main != nullptr && main != this ? main->GetSafeHwnd() : nullptr;
}

// GetMessage also runs the messages that other threads send to this
// thread's windows, so those are served while the dialog is open.
void CDialog::RunModalLoop() {
  MSG message;
  while (!Ending && Hwnd != nullptr) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop around this one
      break;
    }
    if (PreTranslateInput(&message) || IsDialogMessageA(Hwnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The bound controls from the one under the message up to the dialog, then
// the dialog itself.
bool CDialog::PreTranslateInput(MSG* message) {
  for (HWND window = message->hwnd; window != nullptr && IsChild(Hwnd, window); window = GetParent(window)) {
    CWnd* control = FromHandle(window);
    if (control != nullptr && control->PreTranslateMessage(message)) return true;
  }
  return PreTranslateMessage(message) != FALSE;
}

BOOL CDialog::OnInitDialog() {
  CDataExchange exchange(Hwnd);
  DoDataExchange(exchange);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange&) {}

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The dialog manager calls the dialog procedure first; told to pass, that
// one returns FALSE and the dialog manager's own processing runs.
LRESULT CDialog::DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam) {
  PassingToDefault = true;
  const LRESULT result = DefDlgProcA(Hwnd, message, wParam, lParam);
  PassingToDefault = false;
  return result;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    dialog->Hwnd = window;
    const BOOL setFocus = dialog->OnInitDialog();
    CentreWindow(window);
    return setFocus;
  }
  auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;  // messages before WM_INITDIALOG
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    dialog->Hwnd = nullptr;
    return FALSE;
  }
  return dialog->HandleDialogMessage(message, wParam, lParam);
}

INT_PTR CDialog::HandleDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (PassingToDefault) {
    PassingToDefault = false;
    return FALSE;
  }
  LRESULT result = 0;
  if (message == WM_CTLCOLORSTATIC) {
    // Reflection: the control may answer for itself, with its brush.
    CWnd* control = FromHandle(reinterpret_cast<HWND>(lParam));
    if (control != nullptr && control->HandleMessage(ReflectedMessage(message), wParam, lParam, &result)) {
      return result;
    }
  }
  if (HandleMessage(message, wParam, lParam, &result)) {
    if (ReturnsResultDirectly(message)) return result;
    SetWindowLongPtrA(Hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  return FALSE;
}
