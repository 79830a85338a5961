// One input taken whole, as a mail filter is handed it: the worm's file
// itself, an archive when it begins as one, else one message. --stdin and
// the milter judge alike through it.
#pragma once

#include <string>

#include "formats/container.h"

// A larger input is no mail a filter passes on; the bound, with the copy
// the parser takes, keeps a filter's run under 512 MiB.
constexpr size_t kMostOneInput = size_t{128} << 20;

// Looks for the worm in `bytes` (taken): as a file, the detection returned
// (nothing more looked at; else null), and inside it as an archive when it begins as one (the ISO mark
// only where no header begins), else as one message after the envelope's
// "From " line, if any, from its first header field on; without one, the
// header is empty and all of it is the body. Between StartMessageParsing
// and EndMessageParsing.
const char* ScanOneInput(std::string bytes, ContainerReport* report);

// The same for the input in an open file of `size` bytes, read through
// descriptors of its own: a message or an archive from its first byte is
// read from the file; any other start, rare in mail, is read into memory
// first. False, with errno, when the file could not be read; `*whole` is
// the detection of the input as a whole, or null.
bool ScanOneInputFile(int fd, size_t size, ContainerReport* report, const char** whole);
