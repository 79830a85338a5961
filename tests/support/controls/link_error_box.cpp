// Shows the link error box for the code given as its one argument, as the
// program does, and ends when the box is closed. The box's caption is this
// program's name, "link_error_box".
#include <cstdlib>

#include "controls/link_error.h"
#include "framework/app.h"

namespace {

class LinkErrorBoxApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    if (__argc == 2) ReportLinkError(std::atoi(__argv[1]));
    return FALSE;
  }
};

LinkErrorBoxApp TheApp;

}  // namespace
