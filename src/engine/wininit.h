// Deletion at the next start on the 95/98/Me family: a "NUL=<path>" line in
// the "rename" section of wininit.ini in the Windows folder.
#pragma once

// False when the line could not be added; wininit.ini is then as it was.
bool AddWininitDeletion(const char* path);
