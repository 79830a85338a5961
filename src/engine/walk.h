// The depth-first folder walk that hands every file to a sink.
#pragma once

#include <atomic>

// Receives one file's full path, valid only during the call.
using FileSink = void (*)(const char* path);
// Receives a folder whose listing could not be opened; the walk goes on.
using FolderFailureSink = void (*)(const char* folder);

// Walks `path` depth first in the platform's listing order. `stopFlag` is
// read before every entry at every level; once it is non-zero no further
// entry is handled. Folders that cannot be searched are passed over, and
// handed to `folderFailed` when there is one.
//
// A linked folder (a junction or symbolic link) is not entered: it leads to a
// folder that is walked where it really is, or that lies outside the chosen
// one, and links can make loops that never end. Linked files reach the sink
// like any other, and `path` itself is walked even when it is a link.
void WalkFolder(const char* path, FileSink sink, const std::atomic<int>& stopFlag,
                FolderFailureSink folderFailed = nullptr);
