/*
 * Maps the signature verdict to an outcome: infected files go to removal, files that cannot be
 * opened are reported, and everything else is clean.
 */
#include "scan_file.h"

#include "removal.h"
#include "signature.h"

ScanOutcome ScanFile(const char* path, const char** detectionName) {
  switch (CheckFileSignature(path, detectionName)) {
    case kInfected:
      return RemoveInfectedFile(path);
    case kCannotOpen:
      return ScanOutcome::OpenFailed;
    default:
      return ScanOutcome::Clean;
  }
}
