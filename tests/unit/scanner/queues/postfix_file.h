// Postfix's queue files made by the tests, record by record.
#pragma once

#include <string>

namespace queues_test {

// One record: its type, its length in 7-bit groups low first, its data.
inline std::string Record(char type, const std::string& data) {
  std::string record(1, type);
  size_t length = data.size();
  do {
    const auto group = static_cast<unsigned char>(length & 0x7f);
    length >>= 7;
    record += static_cast<char>(length != 0 ? group | 0x80 : group);
  } while (length != 0);
  return record + data;
}

// A queue file as cleanup writes one, around `content`'s records.
inline std::string CleanupFile(const std::string& content) {
  return Record('C', "            120             200               1               0") +
         Record('T', "1797148233 762220") + Record('A', "rewrite_context=local") + Record('S', "ann@example.org") +
         Record('O', "root") + Record('R', "root@mx.example.org") + Record('M', "") + content + Record('X', "") +
         Record('E', "");
}

// The queue file of `message`, one record a line (lines end with "\n").
inline std::string QueuedMessageFile(const std::string& message) {
  std::string content;
  for (size_t at = 0; at < message.size();) {
    const size_t end = message.find('\n', at);
    content += Record('N', message.substr(at, end - at));
    at = end == std::string::npos ? message.size() : end + 1;
  }
  return CleanupFile(content);
}

}  // namespace queues_test
