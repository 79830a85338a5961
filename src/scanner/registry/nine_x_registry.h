// The registry of a Windows 95/98/Me installation, SYSTEM.DAT in its Windows
// folder: a format no library here reads, so its autostart value can only be
// pointed out, never checked.
#pragma once

// Whether `name` of `folder` is SYSTEM.DAT and begins as that registry does.
bool IsNineXRegistry(int folder, const char* name);
