#include "registry/autostart_value.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "registry/registry_names.h"

namespace {

constexpr const char* kRunKeys[] = {"Microsoft\\Windows\\CurrentVersion\\Run",
                                    "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"};
constexpr char kCurrentVersion[] = "Microsoft\\Windows NT\\CurrentVersion";
constexpr char kWormFile[] = "\\system32\\tarvix.scr";

// Hive formats 1.4 and later keep data longer than this in a chain of
// blocks, which hivex is not known to write as Windows reads it: such a
// value is not written back.
constexpr size_t kMostWrittenData = 16344;

struct FreeWithFree {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeWithFree>;

// The key at `path` (parts separated by backslashes, which hivex matches
// without regard to case), or 0.
hive_node_h KeyAt(hive_h* hive, const std::string& path) {
  hive_node_h node = hivex_root(hive);
  for (size_t begin = 0; node != 0 && begin <= path.size();) {
    const size_t end = std::min(path.find('\\', begin), path.size());
    node = hivex_node_get_child(hive, node, path.substr(begin, end - begin).c_str());
    begin = end + 1;
  }
  return node;
}

// SystemRoot as a string, or empty.
std::string SystemRoot(hive_h* hive) {
  const hive_node_h key = KeyAt(hive, kCurrentVersion);
  const hive_value_h value = key != 0 ? hivex_node_get_value(hive, key, "SystemRoot") : 0;
  // Not a string type: no string.
  const Owned<char> text(value != 0 ? hivex_value_string(hive, value) : nullptr);
  return text != nullptr ? std::string(text.get()) : std::string();
}

bool IsFound(const std::vector<AutostartValue>& found, hive_node_h node, hive_value_h value) {
  return std::any_of(found.begin(), found.end(),
                     [&](const AutostartValue& each) { return each.Node == node && each.Value == value; });
}

// Whether hivex can free the cells of `node`'s values, as it does before it
// writes the values again: the value list, each value and each value's data
// must be a cell in use of its own, each freed once, the key's own spared.
// (A value whose data is in the value itself has no data cell.)
bool CellsFreeSoundly(hive_h* hive, const HiveCells& cells, hive_node_h node, const hive_value_h* values) {
  std::vector<uint64_t> freed;
  const uint64_t list = cells.ValueListOf(node);
  if (list != 0) freed.push_back(list);
  for (const hive_value_h* value = values; *value != 0; ++value) {
    freed.push_back(*value);
    size_t length = 0;
    errno = 0;
    const hive_value_h data = hivex_value_data_cell_offset(hive, *value, &length);
    if (data != 0) freed.push_back(data);
    // 0 with errno: the pointer to the data is no cell's.
    if (data == 0 && errno != 0) return false;
  }
  std::sort(freed.begin(), freed.end());
  const auto notACell = [&cells, node](uint64_t cell) { return cell == node || !cells.IsUsedCell(cell); };
  return list != 0 && std::adjacent_find(freed.begin(), freed.end()) == freed.end() &&
         std::none_of(freed.begin(), freed.end(), notACell);
}

// Every value of `node` but the ones found, as hivex writes them; false
// when one of them cannot be read back whole, or their cells not freed.
bool KeptValues(hive_h* hive, const HiveCells& cells, hive_node_h node, const std::vector<AutostartValue>& found,
                std::vector<hive_set_value>* kept, std::string* why) {
  const Owned<hive_value_h> values(hivex_node_values(hive, node));
  if (values == nullptr) return (*why = "cannot read the key's values"), false;
  if (!CellsFreeSoundly(hive, cells, node, values.get())) {
    return (*why = "the key's values point at cells that are not theirs alone"), false;
  }
  for (const hive_value_h* value = values.get(); *value != 0; ++value) {
    if (IsFound(found, node, *value)) continue;
    hive_set_value set{};
    // hivex gives the type as stored, which may lie outside its enumeration:
    // its bytes are carried over, never read as one of its values.
    hive_type type;
    set.key = hivex_value_key(hive, *value);
    // A name with a NUL inside would come back cut short.
    const bool named = set.key != nullptr && std::strlen(set.key) == hivex_value_key_len(hive, *value);
    set.value = named ? hivex_value_value(hive, *value, &type, &set.len) : nullptr;
    if (set.value != nullptr) std::memcpy(&set.t, &type, sizeof type);
    kept->push_back(set);
    if (set.value == nullptr) return (*why = "a value beside it cannot be read back whole"), false;
    if (set.len > kMostWrittenData) {
      return (*why = "a value beside it is too large to be written back as it was"), false;
    }
  }
  return true;
}

}  // namespace

AutostartSearch FindAutostartValues(hive_h* hive) {
  AutostartSearch search;
  const std::string root = SystemRoot(hive);
  if (root.empty()) {
    search.Why = std::string("no SystemRoot string under ") + kCurrentVersion +
                 ", so the worm's autostart value cannot be named; the hive is left as it is";
    return search;
  }
  const std::string wanted = root + kWormFile;
  for (const char* runKey : kRunKeys) {
    const hive_node_h node = KeyAt(hive, runKey);
    const Owned<hive_value_h> values(node != 0 ? hivex_node_values(hive, node) : nullptr);
    for (const hive_value_h* value = values.get(); value != nullptr && *value != 0; ++value) {
      const Owned<char> name(hivex_value_key(hive, *value));
      if (name != nullptr && SameWindowsName(name.get(), wanted)) {
        search.Values.push_back({runKey, name.get(), node, *value});
      }
    }
  }
  return search;
}

bool RemoveAutostartValues(hive_h* hive, const HiveCells& cells, const std::vector<AutostartValue>& found,
                           std::string* why) {
  std::vector<hive_node_h> nodes;
  for (const AutostartValue& value : found) {
    if (std::find(nodes.begin(), nodes.end(), value.Node) == nodes.end()) nodes.push_back(value.Node);
  }
  for (const hive_node_h node : nodes) {
    std::vector<hive_set_value> kept;
    bool ready = KeptValues(hive, cells, node, found, &kept, why);
    if (ready && hivex_node_set_values(hive, node, kept.size(), kept.data(), 0) != 0) {
      *why = std::string("hivex cannot write the key again: ") + std::strerror(errno);
      ready = false;
    }
    for (hive_set_value& value : kept) {
      std::free(value.key);
      std::free(value.value);
    }
    if (!ready) return false;
  }
  return true;
}
