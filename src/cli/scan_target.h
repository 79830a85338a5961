// A PATH from the command line, looked at before the scan: what it is, and
// why it cannot be scanned when it cannot. A link given as a PATH is not
// followed either.
#pragma once

#include <string>

enum class TargetKind { Folder, File, Unscannable };

struct ScanTarget {
  std::string Path;
  TargetKind Kind = TargetKind::Unscannable;
  std::string Problem;  // why an unscannable target is, for the user
};

ScanTarget ClassifyTarget(const std::string& path);
