// The engine's checks under Wine, with real files, processes and registry.
#pragma once

#include <string>

#include "engine/scan_outcome.h"

// The helper that holds files open (hold_file.exe) and this program itself.
struct TestPrograms {
  std::string holder;
  std::string self;
};

void CheckScanOfATree(const TestPrograms& programs);
void CheckHeldFiles(const TestPrograms& programs);
void CheckWin9xRemoval(const TestPrograms& programs);
void CheckStartupEntry();

// Child mode of this program for the 95/98/Me family: removes each path and
// writes the family ("9x" or "nt") and then one outcome number per line.
int RemoveAndReport(const std::string& resultFile, int count, char** paths);

// Child mode for the restart check: makes an infected file at `path`, scans
// it while another program reads it, and ends that program. Exit status 0
// when the scan said DeletePending.
int LeavePendingDeletion(const std::string& holder, const std::string& path);

// A file made infected (or clean) on disk; false when it could not be written.
bool WriteFixture(const std::string& path, const std::string& bytes);
