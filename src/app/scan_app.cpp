#include "scan_app.h"

#include "command_line.h"
#include "modes.h"
#include "run_options.h"

// The one application object, made before the entry point runs.
CScanApp TheScanApp;

BOOL CScanApp::InitInstance() {
  LowercaseCommandLine();
  int count = 0;
  char** arguments = nullptr;
  // The block is kept until the process ends: the options point into it.
  SplitCommandLine(&count, &arguments);
  const RunOptions options = ReadRunOptions(count, arguments);

  if (!options.Silent) {
    RunDialogMode();
  } else if (options.ScanPath != nullptr) {
    RunSilentMode(options);
  }
  return FALSE;
}
