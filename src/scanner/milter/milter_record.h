// The milter's record: one line per message, into the log and on standard
// output (the journal, under systemd), or a JSON line there with --json:
// the mail server's queue id, the envelope sender and recipients, what was
// found and what was done. Sessions write whole lines under one lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "milter/milter_settings.h"
#include "milter/milter_verdict.h"
#include "record/output_file.h"

struct MessageEnvelope {
  std::string QueueId;  // empty while the mail server has named none
  std::string Sender;
  std::vector<std::string> Recipients;
};

class MilterRecord {
 public:
  // `log` may be null.
  MilterRecord(const MilterSettings& settings, OutputFile* log);

  void Message(const MessageEnvelope& envelope, const MessageFindings& findings, const Verdict& verdict);

 private:
  const MilterSettings& settings_;
  OutputFile* log_;
  OutputFile out_;
  std::mutex lock_;
};
