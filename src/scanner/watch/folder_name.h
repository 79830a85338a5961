// The names of the folders between an open folder and its ancestor `depth`
// levels up, for people only: the watcher's record names a file by the
// watched PATH as the user wrote it and the names below it.
#pragma once

#include <cstddef>
#include <string>

// "a/b/c" for the folder c, 3 levels below its ancestor; "" for depth 0. A
// name that cannot be found (the folder was just removed) is "?".
std::string FolderNameBelow(int fd, size_t depth);
