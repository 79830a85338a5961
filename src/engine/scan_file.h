// One file's whole treatment: signature test, and removal when infected.
#pragma once

#include "scan_outcome.h"

// *detectionName is written only for an infected file.
ScanOutcome ScanFile(const char* path, const char** detectionName);
