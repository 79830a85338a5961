// Internet messages and mbox mailboxes, parsed with GMime: every part,
// nested messages included, is decoded (base64, quoted-printable, uuencode)
// and a decoded part of one of the worm's sizes is given the signature rule;
// with archives on, a zip part is looked into as well.
#pragma once

#include <string>
#include <string_view>

#include "formats/container.h"
#include "formats/mbox_messages.h"

// Once before any message is parsed, and once at the end.
void StartMessageParsing();
void EndMessageParsing();

// The message or mailbox in an open file (read from its start through a
// descriptor of its own), or in memory.
void ScanMessageFile(int fd, bool mbox, const ContainerSettings& settings, ContainerReport* report);
// One message of an mbox in an open file, by its range; its finds carry its
// number.
void ScanMboxMessage(int fd, const MboxMessage& message, const ContainerSettings& settings, ContainerReport* report);
// A file that is one message, all of its bytes at hand.
void ScanMessageInMemory(std::string_view bytes, const ContainerSettings& settings, ContainerReport* report);
// One message of an mbox, its bytes from its header (HeadersAt) to its end.
void ScanMboxMessageBytes(std::string_view bytes, const MboxMessage& message, const ContainerSettings& settings,
                          ContainerReport* report);
// A file that is one message, parsed whatever it holds (as if no pass had
// proved it needs no parse).
void ParseMessageBytes(std::string_view bytes, const ContainerSettings& settings, ContainerReport* report);
// A message or an mbox as standard input gives it. The bytes are taken, and
// freed as soon as the parser has its copy.
void ScanMessageBytes(std::string bytes, bool mbox, const ContainerSettings& settings, ContainerReport* report);
