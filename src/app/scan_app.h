// The application object of the program.
#pragma once

#include "framework/app.h"

class CScanApp : public CWinApp {
 public:
  CScanApp() = default;
  ~CScanApp() override = default;

  // Reads the command line and runs the dialog or the silent scan. Returns
  // false on every path: the program ends when it returns.
  BOOL InitInstance() override;
};
