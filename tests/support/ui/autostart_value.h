// The worm's autostart value in the machine-wide Run key, as the dialog
// tests set it up and look for it.
#pragma once

namespace wui {

// Adds the value named "C:\windows\system32\tarvix.scr" under
// HKLM\Software\Microsoft\Windows\CurrentVersion\Run.
bool AddAutostartValue();
bool HasAutostartValue();

}  // namespace wui
