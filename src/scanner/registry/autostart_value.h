// The worm's autostart value in an NT installation's SOFTWARE hive: the
// value whose name is that installation's system directory followed by
// \tarvix.scr (the system directory being SystemRoot, from the same hive,
// followed by \system32, as GetSystemDirectoryA gives it there), in the Run
// key, and in the Run key where a 32-bit program's writes land on 64-bit
// Windows. Names compare as Windows compares them; a value whose data names
// the worm under another name is not the worm's.
#pragma once

#include <hivex.h>

#include <string>
#include <vector>

#include "registry/hive_cells.h"

// What a find in a hive is called in the record.
inline constexpr const char* kAutostartDetection = "Tarvix autostart value";

struct AutostartValue {
  std::string Key;   // from the hive's root: "Microsoft\Windows\CurrentVersion\Run"
  std::string Name;  // as the hive spells it
  hive_node_h Node = 0;
  hive_value_h Value = 0;
};

struct AutostartSearch {
  std::vector<AutostartValue> Values;
  std::string Why;  // why the value cannot be named; empty when it can
};

AutostartSearch FindAutostartValues(hive_h* hive);

// Removes the values found from the hive (open for writing, in memory, its
// cells as `cells` found them): each Run key keeps every other value, in its
// order, with its type and data. False, with the reason, when a key cannot
// be written back as it was.
bool RemoveAutostartValues(hive_h* hive, const HiveCells& cells, const std::vector<AutostartValue>& found,
                           std::string* why);
