// Adding a line to a section of an initialisation file's text, leaving every
// other byte as it was.
#pragma once

#include <string>

// Returns `text` with `line` added after the last non-blank line of the first
// section named `section` (compared without regard to case). A missing
// section is appended. New line ends follow the text's first line end, or
// CR LF when it has none.
std::string AddLineToSection(const std::string& text, const std::string& section, const std::string& line);
