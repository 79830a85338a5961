// A modal dialog from a template in the program's resources, run by a
// message loop of our own so that every message passes PreTranslateMessage
// of the control under it and of the dialog before the dialog manager.
#pragma once

#include <windows.h>

#include "data_exchange.h"
#include "wnd.h"

class CDialog : public CWnd {
 public:
  // With no parent the dialog is owned by the application's main window,
  // unless it is that window itself.
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : TemplateId(templateId), Parent(parent) {}

  // Creates the dialog, disables its owner, runs the loop until EndDialog,
  // then enables the owner and destroys the dialog. Gives EndDialog's result,
  // or -1 when the dialog could not be created.
  INT_PTR DoModal();

  // Ends the modal loop once the current message has been handled.
  void EndDialog(INT_PTR result);

 protected:
  // The dialog's initialisation: runs DoDataExchange. TRUE lets the dialog
  // manager give the focus to the first control. The dialog is centred
  // after it.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange& exchange);
  virtual void OnOK();      // IDOK: ends the dialog with IDOK
  virtual void OnCancel();  // IDCANCEL (also Escape and the close box): ends it with IDCANCEL

  LRESULT DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);
  bool PreTranslateInput(MSG* message);
  void RunModalLoop();
  HWND ModalOwner() const;

  UINT TemplateId;
  CWnd* Parent;
  bool Ending = false;
  INT_PTR Result = -1;
  bool PassingToDefault = false;  // DefaultProcessing is handing a message to the dialog manager
};
