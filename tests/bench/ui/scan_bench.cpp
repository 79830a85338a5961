// A dialog scan against a silent scan of the same tree, under the same Wine,
// and how long the dialog's user-interface thread took at most to answer a
// message during the dialog scan.
//   scan_bench PROGRAM_EXE TREE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_clock.h"
#include "dialog_program.h"
#include "folder_browser.h"
#include "ui_driver.h"
#include "wprocess.h"

namespace {

const DWORD kWaitMs = 20000;
const DWORD kScanMs = 600000;

// Seconds of "/silent TREE", start and end of the process included.
double SilentSeconds(const std::string& program, const std::string& tree) {
  DWORD code = 1;
  const BenchClock clock;
  if (!wtest::RunAndWait("\"" + program + "\" /silent \"" + tree + "\"", kScanMs, &code)) return -1;
  return clock.Seconds();
}

struct DialogFigures {
  double seconds = -1;      // from the Scan click to the summary box
  double slowestMs = 0;     // the longest answer to WM_NULL
  long pings = 0;
};

HWND SummaryBox(const wui::DialogProgram& program) {
  HWND box = wui::FindDialog(program.Id(), "Information", program.Main());
  return box != nullptr && GetDlgItem(box, IDYES) == nullptr ? box : nullptr;
}

DialogFigures DialogScan(const std::string& program, const std::string& unixTree) {
  DialogFigures figures;
  wui::DialogProgram run(program, "Tarvix Detection & Clean", kWaitMs);
  if (!run.Up() || !wui::ChooseInFolderBrowser(run.Id(), run.Main(), 3, wui::TreePathOf(unixTree), kWaitMs)) {
    return figures;
  }
  const BenchClock clock;
  wui::Click(run.Main(), IDOK);
  HWND box = nullptr;
  while (clock.Seconds() < kScanMs / 1000.0 && (box = SummaryBox(run)) == nullptr) {
    const BenchClock ping;
    DWORD_PTR result = 0;
    SendMessageTimeoutA(run.Main(), WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result);
    figures.slowestMs = std::max(figures.slowestMs, ping.Seconds() * 1000);
    ++figures.pings;
    Sleep(5);
  }
  if (box == nullptr) return figures;
  figures.seconds = clock.Seconds();
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  wtest::WaitUntil([&] { return !IsWindow(box); }, kWaitMs);
  wui::Click(run.Main(), IDCANCEL);
  HWND confirm = wui::WaitForDialog(run.Id(), "Information", kWaitMs, run.Main());
  if (confirm != nullptr) wui::Click(confirm, IDYES);
  run.EndsWithZero();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: scan_bench PROGRAM_EXE TREE\n");
    return 2;
  }
  const std::string program = wtest::WindowsPath(argv[1]);
  for (int pass = 1; pass <= 2; ++pass) {
    const double silent = SilentSeconds(program, wtest::WindowsPath(argv[2]));
    const DialogFigures dialog = DialogScan(program, argv[2]);
    if (silent <= 0 || dialog.seconds <= 0) {
      std::printf("pass %d: a scan did not finish\n", pass);
      return 1;
    }
    std::printf("pass %d: silent %.2f s, dialog %.2f s, dialog/silent %.2f; slowest answer of the dialog %.1f ms "
                "(%ld pings)\n",
                pass, silent, dialog.seconds, dialog.seconds / silent, dialog.slowestMs, dialog.pings);
  }
  return 0;
}
