// Replaces one imported function for the calls that this program's own code
// makes (its import table), so that a test can see or steer calls into the
// system: a beep, a module load, a font that cannot be made.
#pragma once

#include <windows.h>

class ImportPatch {
 public:
  // Points this program's import of `function` from `module` (for example
  // "user32.dll", "MessageBeep") at `replacement` until the object goes.
  ImportPatch(const char* module, const char* function, void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  bool Patched() const { return Slot != nullptr; }
  // The function that the import pointed at before.
  void* Original() const { return Previous; }

 private:
  void** Slot = nullptr;
  void* Previous = nullptr;
};
