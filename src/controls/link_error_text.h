// What the user reads when a link could not be opened.
#pragma once

#include <string>

// "Can't open link:" and a blank line, then the text for `code`, a result of
// the shell's open operation or of the process start (32 or less). Codes
// without a text of their own, negative ones included, are given by number.
std::string LinkErrorText(int code);
