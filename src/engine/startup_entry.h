// The worm's autostart value in the machine-wide Run key.
#pragma once

// Deletes the Run value named "<system directory>\tarvix.scr". Every failure
// is silent.
void RemoveStartupEntry();
