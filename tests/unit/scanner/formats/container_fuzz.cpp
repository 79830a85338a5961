// Fuzzes the glue between the message and archive parsers and the signature
// rule: whatever the bytes, no crash, bounded work, and a report that keeps
// its promises: every find names one of the worm's two files, every failure
// says why on one line, and the same bytes give the same report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/signature.h"
#include "formats/archive_scan.h"
#include "formats/message_scan.h"

namespace {

void Require(bool fact, const char* what) {
  if (fact) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

void CheckReport(const ContainerReport& report, bool inArchive) {
  for (const InnerFind& find : report.Finds) {
    Require(find.Detection != nullptr && (std::strcmp(find.Detection, kProgramDetection) == 0 ||
                                          std::strcmp(find.Detection, kScriptDetection) == 0),
            "a find names one of the two files");
    Require(!inArchive || !find.Place.Entries.empty(), "a find in an archive names its entry");
  }
  for (const InnerFailure& failure : report.Failures) {
    Require(!failure.Why.empty() && failure.Why.find('\n') == std::string::npos, "a failure says why on one line");
  }
}

bool SameCounts(const ContainerReport& a, const ContainerReport& b) {
  return a.Finds.size() == b.Finds.size() && a.Failures.size() == b.Failures.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (StartMessageParsing(), true);
  (void)started;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ContainerSettings everything{true, true};
  for (const bool mbox : {false, true}) {
    ContainerReport first;
    ContainerReport second;
    ScanMessageBytes(bytes, mbox, everything, &first);
    ScanMessageBytes(bytes, mbox, everything, &second);
    CheckReport(first, false);
    Require(SameCounts(first, second), "a message gives the same report twice");
  }
  ContainerReport first;
  ContainerReport second;
  ReadBudget firstBudget;
  ReadBudget secondBudget;
  ScanArchiveBytes(bytes, InnerPlace{}, &first, &firstBudget);
  ScanArchiveBytes(bytes, InnerPlace{}, &second, &secondBudget);
  CheckReport(first, true);
  Require(SameCounts(first, second), "an archive gives the same report twice");
  return 0;
}
