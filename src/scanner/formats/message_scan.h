// Internet messages and mbox mailboxes, parsed with GMime: every part,
// nested messages included, is decoded (base64, quoted-printable, uuencode)
// and a decoded part of one of the worm's sizes is given the signature rule;
// with archives on, a zip part is looked into as well.
#pragma once

#include <string>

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
// The bytes are taken, and freed as soon as the parser has its copy.
void ScanMessageBytes(std::string bytes, bool mbox, const ContainerSettings& settings, ContainerReport* report);
