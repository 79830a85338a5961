// Deletion at the next start on the 95/98/Me family: a "NUL=<path>" line in
// the "rename" section of wininit.ini in the Windows folder.
#pragma once

// Adds the line with every other byte of the file kept, by a swap that keeps a
// whole copy at every moment: the new content is written to "wininit.new",
// "wininit.ini" renamed to "wininit.old", "wininit.new" renamed to
// "wininit.ini", and "wininit.old" deleted. A swap cut short ("wininit.old"
// without "wininit.ini") is taken up first: "wininit.old" is then the
// content. "wininit.old" is deleted only when "wininit.ini" holds every line
// of it.
//
// False when the line could not be added. The content is then as it was: in
// "wininit.ini", or, when even the rename back failed, in "wininit.old", where
// the next call takes it up.
bool AddWininitDeletion(const char* path);
