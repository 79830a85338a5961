/*
 * Checks how the silent run builds its log. CountOutcome updates a SilentTally and returns the
 * word to log for one file, or null for a clean file. LogHeader, LogFileLine, LogTotals and
 * LogRestartSentence produce the text pieces. WholeLog joins them and adds the restart sentence
 * only when the tally asks for a restart. The byte-exact comparisons fix several details: CRLF
 * line ends, four spaces before each word, numbers at offset 24, and no line end after the restart
 * sentence.
 */
#include "app/silent_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct OutcomeCase {
  ScanOutcome outcome;
  int infected;
  int openFailures;
  bool restartNeeded;
  const char* word;  // null: nothing logged
};

TEST(CountOutcome, CountsFlagsAndNamesEachOutcome) {
  const OutcomeCase cases[] = {
      {ScanOutcome::Clean, 0, 0, false, nullptr},
      {ScanOutcome::Deleted, 1, 0, false, "DELETED"},
      {ScanOutcome::DeletePending, 1, 0, true, "DISINFECTED"},
      {ScanOutcome::OpenFailed, 0, 1, false, "FAILED TO OPEN"},
      {ScanOutcome::RemoveFailed, 1, 0, false, "FAILED TO DELETE"},
  };
  for (const OutcomeCase& c : cases) {
    // A fresh tally for each row, so each row checks only what its one outcome adds.
    SilentTally tally;
    const char* word = CountOutcome(tally, c.outcome);
    const int id = static_cast<int>(c.outcome);
    EXPECT_EQ(tally.InfectedFiles, c.infected) << "outcome " << id;
    EXPECT_EQ(tally.OpenFailures, c.openFailures) << "outcome " << id;
    EXPECT_EQ(tally.RestartNeeded, c.restartNeeded) << "outcome " << id;
    if (c.word == nullptr) {
      EXPECT_EQ(word, nullptr) << "outcome " << id;
    } else {
      ASSERT_NE(word, nullptr) << "outcome " << id;
      EXPECT_STREQ(word, c.word);
    }
  }
}

// DeletePending sets the flag, and the later outcomes must not clear it. Deleted adds a second
// infected file and OpenFailed adds one open failure.
TEST(CountOutcome, RestartFlagStaysSetOnceSet) {
  SilentTally tally;
  CountOutcome(tally, ScanOutcome::DeletePending);
  CountOutcome(tally, ScanOutcome::Deleted);
  CountOutcome(tally, ScanOutcome::Clean);
  CountOutcome(tally, ScanOutcome::OpenFailed);
  EXPECT_TRUE(tally.RestartNeeded);
  EXPECT_EQ(tally.InfectedFiles, 2);
  EXPECT_EQ(tally.OpenFailures, 1);
}

// Builds a whole log the way the silent run does.
std::string WholeLog(const SilentTally& tally, const std::string& lines) {
  std::string log = LogHeader(kCrLf) + lines + LogTotals(tally.InfectedFiles, tally.OpenFailures, kCrLf);
  if (tally.RestartNeeded) log += LogRestartSentence(kCrLf);
  return log;
}

TEST(SilentLog, ExampleRunGivesExactBytes) {
  SilentTally tally;
  std::string lines;
  // CountOutcome runs inside the argument, so the tally is already updated when WholeLog reads it:
  // 1 infected, 1 open failure and the restart sentence.
  lines += LogFileLine("c:\\data\\Install.exe", CountOutcome(tally, ScanOutcome::DeletePending), kCrLf);
  lines += LogFileLine("c:\\data\\old\\LOCKED.EXE", CountOutcome(tally, ScanOutcome::OpenFailed), kCrLf);
  EXPECT_EQ(WholeLog(tally, lines),
            "Detection and Removal tool for Tarvix\r\n"
            "\r\n"
            "c:\\data\\Install.exe    DISINFECTED\r\n"
            "c:\\data\\old\\LOCKED.EXE    FAILED TO OPEN\r\n"
            "Infected files          1\r\n"
            "Couldn't open           1\r\n"
            "\r\n"
            "The computer MUST be restarted to complete the disinfection process");
}

TEST(SilentLog, CleanRunHasZeroTotalsAndNoSentence) {
  SilentTally tally;
  EXPECT_EQ(WholeLog(tally, ""),
            "Detection and Removal tool for Tarvix\r\n\r\n"
            "Infected files          0\r\n"
            "Couldn't open           0\r\n");
}

TEST(SilentLog, NumbersBeginInColumn25WhateverTheirWidth) {
  // Neither a six-digit nor a negative number is padded or cut. Each label alone sets the column,
  // so the number starts at offset 24.
  const std::string totals = LogTotals(123456, -1, "\n");
  EXPECT_EQ(totals, "Infected files          123456\nCouldn't open           -1\n");
  EXPECT_EQ(totals.find("123456"), 24u);
}

TEST(SilentLog, PathIsWrittenAsGivenEvenWithPercentSigns) {
  // The path must come out unchanged, so it cannot be used as a printf-style format, where %s and
  // %d would be read as conversions.
  EXPECT_EQ(LogFileLine("c:\\100%s\\%d.exe", "DELETED", "\n"), "c:\\100%s\\%d.exe    DELETED\n");
}

}  // namespace
