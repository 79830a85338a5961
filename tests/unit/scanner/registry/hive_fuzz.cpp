// Fuzzes our use of hivex on a hostile hive: whatever the bytes, no crash,
// and a search that keeps its promises: every find is in one of the two Run
// keys, the same bytes give the same finds, and a removal that hivex carries
// out leaves a hive in which the search finds nothing, or one that does not
// read back (which the replacement refuses to put in place).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "registry/autostart_value.h"
#include "registry/hive_snapshot.h"
#include "walk/descriptor.h"

namespace {

void Require(bool fact, const char* what) {
  if (fact) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

bool InRunKey(const AutostartValue& value) {
  return value.Key == "Microsoft\\Windows\\CurrentVersion\\Run" ||
         value.Key == "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
}

// The names found in the hive held by `file`, or none when it is no hive
// that reads.
std::vector<std::string> NamesFound(int file, bool* reads) {
  HiveSnapshot snapshot;
  SnapshotHive(file, &snapshot);
  const OpenHive hive(snapshot, false);
  *reads = snapshot.State == HiveState::Clean && hive.Get() != nullptr;
  std::vector<std::string> names;
  if (!*reads) return names;
  for (const AutostartValue& value : FindAutostartValues(hive.Get()).Values) names.push_back(value.Name);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Descriptor bytes(memfd_create("fuzzed", MFD_CLOEXEC));
  Require(bytes.Get() >= 0 && write(bytes.Get(), data, size) == static_cast<ssize_t>(size), "the bytes are written");
  HiveSnapshot snapshot;
  SnapshotHive(bytes.Get(), &snapshot);
  Require((snapshot.State == HiveState::Broken) == !snapshot.Why.empty(), "a broken hive says why");
  if (snapshot.State != HiveState::Clean) return 0;
  OpenHive hive(snapshot, true);
  if (hive.Get() == nullptr) {
    Require(!hive.Why().empty(), "a hive that does not open says why");
    return 0;
  }
  const AutostartSearch search = FindAutostartValues(hive.Get());
  Require(search.Why.empty() || search.Values.empty(), "no find without SystemRoot");
  std::vector<std::string> names;
  for (const AutostartValue& value : search.Values) {
    Require(InRunKey(value), "a find is in a Run key");
    names.push_back(value.Name);
  }
  bool reads = false;
  Require(NamesFound(snapshot.Memory.Get(), &reads) == names, "the same bytes give the same finds");
  std::string why;
  HiveCells cells;
  if (search.Values.empty() || !cells.Load(snapshot.Memory.Get(), snapshot.Checked.Size) ||
      !RemoveAutostartValues(hive.Get(), cells, search.Values, &why)) {
    return 0;
  }
  Descriptor written(memfd_create("written", MFD_CLOEXEC));
  if (!hive.Commit(written.Get(), &why)) return 0;
  Require(NamesFound(written.Get(), &reads).empty(), "a removal leaves no find");
  return 0;
}
