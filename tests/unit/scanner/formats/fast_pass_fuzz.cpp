// Fuzzes the pass that proves a message needs no parse against GMime's parse
// of the same bytes: wherever the pass says no parse is needed, with archives
// or without, the parse finds nothing, fails nowhere and meets nothing that
// could have been the worm (a part decoded to one of its sizes, an archive,
// a uuencoded block).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/message_fast_pass.h"
#include "formats/message_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (StartMessageParsing(), true);
  (void)started;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool archives : {false, true}) {
    if (!NeedsNoParse(bytes, archives)) continue;
    ContainerReport report;
    ParseMessageBytes(bytes, {true, archives}, &report);
    if (report.Finds.empty() && report.Failures.empty() && report.Candidates == 0) continue;
    std::fprintf(stderr, "the pass passed over a message (archives %s) in which the parse %s\n",
                 archives ? "on" : "off",
                 !report.Failures.empty() ? report.Failures[0].Why.c_str()
                 : !report.Finds.empty()  ? "finds the worm"
                                          : "meets what could have been the worm");
    std::abort();
  }
  return 0;
}
