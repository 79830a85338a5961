// Fuzzes the splitter: on any line, the count stays below the slots, the end
// marker is present, every argument lies inside the character area (the
// sanitizers catch any write past the block), and the arguments read in
// order are a subsequence of the line, since the rules only drop characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"

namespace {
bool ShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  LeadByteTest isLead = data[0] & 1 ? ShiftJisLead : NoLeadBytes;
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line = line.c_str();  // the line ends at its first NUL
  int count = -1;
  char** block = SplitArguments(line.c_str(), isLead, &count);
  if (block == nullptr) return 0;
  const int slots = CountArgumentSlots(line.c_str());
  if (count < 0 || count > slots - 1 || block[count] != nullptr) std::abort();

  const char* area = reinterpret_cast<const char*>(block + slots);
  const char* areaEnd = area + line.size() + 1;
  size_t next = 0;  // position in the line of the subsequence match
  for (int i = 0; i < count; ++i) {
    if (block[i] < area || block[i] >= areaEnd) std::abort();
    for (const char* p = block[i]; *p != '\0'; ++p) {
      next = line.find(*p, next);
      if (next == std::string::npos) std::abort();
      ++next;
    }
  }
  std::free(block);
  return 0;
}
