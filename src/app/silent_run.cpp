#include "modes.h"

void RunSilentMode(const RunOptions&) {}
