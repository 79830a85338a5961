// The application object: one per program, made during static
// initialisation; the entry point runs its InitInstance.
#pragma once

#include <windows.h>

#include <string>

class CWnd;

class CWinApp {
 public:
  // With no name, the application is named after the program file.
  explicit CWinApp(const char* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Called once at start. The framework runs no message loop of its own
  // afterwards: the program ends when this returns.
  virtual BOOL InitInstance() = 0;

  const char* AppName() const { return AppTitle; }
  HINSTANCE Instance() const { return InstanceHandle; }

  // Resources of the program: an icon at the standard icon size, and a
  // string of the string table (empty when it is missing).
  HICON LoadIcon(UINT id) const;
  std::string LoadString(UINT id) const;

  CWnd* MainWnd = nullptr;

 private:
  friend int RunApplication(HINSTANCE instance);
  const char* GivenName;
  char AppTitle[MAX_PATH] = "";
  HINSTANCE InstanceHandle = nullptr;
};

CWinApp* AfxGetApp();

// The framework's start: names the application, registers the common control
// classes that the dialogs use, and runs InitInstance. WinMain calls it.
int RunApplication(HINSTANCE instance);
