// tarvix-scan --stdin: one message or file from standard input, the shape
// mail filters call (procmail, maildrop, a content filter).
#pragma once

// Reads standard input whole and looks for the worm in it: as a file, and
// inside it as an archive when it begins as one, else as one message (after
// the envelope's "From " line, if it has one), never taken for anything but
// mail. Writes a line for each copy found and each part
// that could not be read (JSON lines with `json`, nothing with `quiet`).
// Returns 1 when the worm is in it, else 2 when something could not be
// read, else 0.
int ScanStandardInput(bool json, bool quiet);
