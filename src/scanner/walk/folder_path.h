// A folder found again by the absolute path read from its descriptor: the
// path opened from `/` one name at a time, as the walk enters folders,
// never through a link nor up a level, so a link put in place of a folder
// on the way leads nowhere. The caller still checks that the folder reached
// is the one it recorded: another folder may have been put in its place.
#pragma once

#include <string>

// The absolute path of the open folder `folder`. False when it has none
// (removed, or outside this process's root).
bool FolderPath(int folder, std::string* path);

// Opens the folder at the absolute `path` as the walk opens folders. A
// descriptor, or -1 with the reason.
int OpenFolderPath(const std::string& path, std::string* why);
