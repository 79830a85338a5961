// Names as Windows matches them (case does not matter), and the registry
// files of a Windows installation known by where they lie: the NT family's
// machine hive SOFTWARE in system32/config, the 95/98/Me family's SYSTEM.DAT
// in the Windows folder.
#pragma once

#include <string>
#include <string_view>

// Whether two UTF-8 names are the same name to Windows: each character
// compared by its upper case (a byte that is not UTF-8 by itself).
bool SameWindowsName(std::string_view a, std::string_view b);

// Whether `name` may be a registry file, whatever folder it is in: the cheap
// test every file of a walk is given.
bool MayBeRegistryFile(std::string_view name);

// Whether the path (as the walk shows it, parts separated by '/') ends in
// system32/config/SOFTWARE.
bool IsSoftwareHivePath(std::string_view path);

// Whether `name` is SYSTEM.DAT.
bool IsNineXRegistryName(std::string_view name);
