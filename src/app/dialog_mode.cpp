#include "modes.h"

void RunDialogMode() {}
