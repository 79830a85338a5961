/*
 * Keeps the one application object whose constructor ran last and starts it. WinMain hands the
 * instance to RunApplication, which stores the handle and fills the title. The title comes from
 * the given name, or else from the program file's base name without its extension. It then
 * registers the list-view and bar control classes and calls InitInstance. AfxGetApp reads the
 * stored object, so it is null before any object is made and after that object's destructor.
 */
#include "app.h"

#include <commctrl.h>

#include <cstring>

namespace {
// Set by each constructor, so the latest object replaces an earlier one; only that same object's
// destructor clears it.
CWinApp* TheApp = nullptr;

// "C:\dir\TarvixRemoval.exe" gives "TarvixRemoval".
void NameAfterModule(HINSTANCE instance, char* name, size_t size) {
  // A path of MAX_PATH characters takes up to three bytes each in UTF-8.
  char path[MAX_PATH * 3];
  DWORD length = GetModuleFileNameA(instance, path, sizeof path);
  // Zero means failure and a full buffer means the path was cut; either way the title stays the
  // empty string it starts as.
  if (length == 0 || length >= sizeof path) return;
  const char* base = path;
  // CharNextA steps over whole multibyte characters, so a trail byte that equals a backslash is
  // not taken for a separator.
  for (const char* p = path; *p != '\0'; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  }
  lstrcpynA(name, base, static_cast<int>(size));
  // Only the last dot of the copied base counts: "a.b.exe" gives "a.b", and a base without a dot
  // stays whole.
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
}
}  // namespace

CWinApp::CWinApp(const char* appName) : GivenName(appName) { TheApp = this; }

CWinApp::~CWinApp() {
  if (TheApp == this) TheApp = nullptr;
}

CWinApp* AfxGetApp() { return TheApp; }

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconA(InstanceHandle, MAKEINTRESOURCEA(id)); }

std::string CWinApp::LoadString(UINT id) const {
  char text[256];
  const int length = ::LoadStringA(InstanceHandle, id, text, sizeof text);
  // LoadStringA gives 0 for a missing string, and the text is cut to 255 characters.
  return std::string(text, length > 0 ? length : 0);
}

int RunApplication(HINSTANCE instance) {
  CWinApp* app = TheApp;
  if (app == nullptr) return 0;
  app->InstanceHandle = instance;
  if (app->GivenName != nullptr) {
    lstrcpynA(app->AppTitle, app->GivenName, sizeof app->AppTitle);
  } else {
    NameAfterModule(instance, app->AppTitle, sizeof app->AppTitle);
  }
  // The list view of the main dialog and the links' tooltips.
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&classes);
  app->InitInstance();
  return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunApplication(instance); }
