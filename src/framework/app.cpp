#include "app.h"

#include <cstring>

namespace {
CWinApp* TheApp = nullptr;

// "C:\dir\TarvixRemoval.exe" gives "TarvixRemoval".
void NameAfterModule(HINSTANCE instance, char* name, size_t size) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(instance, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  const char* base = path;
  for (const char* p = path; *p != '\0'; p = CharNextA(p)) {
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  }
  lstrcpynA(name, base, static_cast<int>(size));
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
}
}  // namespace

CWinApp::CWinApp(const char* appName) : GivenName(appName) { TheApp = this; }

CWinApp::~CWinApp() {
  if (TheApp == this) TheApp = nullptr;
}

CWinApp* AfxGetApp() { return TheApp; }

int RunApplication(HINSTANCE instance) {
  CWinApp* app = TheApp;
  if (app == nullptr) return 0;
  app->InstanceHandle = instance;
  if (app->GivenName != nullptr) {
    lstrcpynA(app->AppTitle, app->GivenName, sizeof app->AppTitle);
  } else {
    NameAfterModule(instance, app->AppTitle, sizeof app->AppTitle);
  }
  app->InitInstance();
  return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return RunApplication(instance); }
