/*
 * Checks how each scan outcome becomes result rows and how the summary text is chosen. Each
 * outcome maps to a fixed list of status texts that the test inserts one at a time at the top of a
 * list, so the last text inserted is shown first. The parameterised cases give, for each outcome,
 * its texts in insertion order and whether it counts as infected. A walk over three files then
 * rebuilds the visible list to show each detection name above its outcome text. SummaryText is
 * checked against the infected count and the failed-removal flag.
 */
#include "ui/result_rows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kName[] = "infected Tarvix(mIRC)";

// Clean gives no rows and OpenFailed a single row with no detection name, while each other outcome
// inserts its status text first and the name second.
struct OutcomeCase {
  ScanOutcome outcome;
  bool infected;
  std::vector<std::string> inserted;  // status texts in insertion order
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing case by its
// outcome number.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << "outcome " << static_cast<int>(c.outcome); }

class RowsForOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RowsForOutcomeTest, GivesTheRowsInInsertionOrder) {
  const OutcomeCase& c = GetParam();
  const ResultRows rows = RowsForOutcome(c.outcome, kName);
  // Asserted rather than expected, so the loop below never indexes rows.Status past a wrong count.
  ASSERT_EQ(rows.Count, static_cast<int>(c.inserted.size()));
  for (int i = 0; i < rows.Count; ++i) EXPECT_EQ(std::string(rows.Status[i]), c.inserted[i]) << i;
  EXPECT_EQ(IsInfected(c.outcome), c.infected);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RowsForOutcomeTest,
    ::testing::Values(OutcomeCase{ScanOutcome::Clean, false, {}},
                      OutcomeCase{ScanOutcome::Deleted, true, {"deleted", kName}},
                      OutcomeCase{ScanOutcome::DeletePending, true, {"will be cleaned at startup", kName}},
                      OutcomeCase{ScanOutcome::OpenFailed, false, {"unable to read file"}},
                      OutcomeCase{ScanOutcome::RemoveFailed, true, {"unable to delete file", kName}}));

// The detection name is the one that the engine gave for this file.
TEST(RowsForOutcome, UsesTheGivenDetectionName) {
  const ResultRows rows = RowsForOutcome(ScanOutcome::Deleted, "infected Tarvix");
  ASSERT_EQ(rows.Count, 2);
  EXPECT_STREQ(rows.Status[1], "infected Tarvix");
}

// A, deleted program file; B, unreadable; C, scheduled chat script: each row
// inserted at the top gives the list below, read from the top.
TEST(RowsForOutcome, NewestFileOnTopAndDetectionNameAboveOutcome) {
  const std::pair<const char*, ScanOutcome> walk[] = {{"A", ScanOutcome::Deleted},
                                                      {"B", ScanOutcome::OpenFailed},
                                                      {"C", ScanOutcome::DeletePending}};
  std::vector<std::string> list;
  for (const auto& [path, outcome] : walk) {
    // Only A gets the plain name, so rows crossed between files would not match the expected list.
    const ResultRows rows = RowsForOutcome(outcome, path[0] == 'A' ? "infected Tarvix" : kName);
    // Inserting at begin reverses each file's rows: A's Deleted inserts "A deleted" and then the
    // name above it, and B and C later land above all of A.
    for (int i = 0; i < rows.Count; ++i) list.insert(list.begin(), std::string(path) + " " + rows.Status[i]);
  }
  const std::vector<std::string> expected = {"C infected Tarvix(mIRC)", "C will be cleaned at startup",
                                             "B unable to read file", "A infected Tarvix", "A deleted"};
  EXPECT_EQ(list, expected);
}

struct SummaryCase {
  int32_t infected;
  bool removeFailed;
  const char* text;
};

void PrintTo(const SummaryCase& c, std::ostream* out) {
  *out << c.infected << " infected" << (c.removeFailed ? ", removal failed" : "");
}

class SummaryTextTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTextTest, ReadsByCountAndFailedRemoval) {
  const SummaryCase& c = GetParam();
  EXPECT_STREQ(SummaryText(c.infected, c.removeFailed), c.text);
}

const char kRestart[] = "You need to restart your computer in order to complete the disinfection process.";
const char kNotFound[] = "Tarvix was not found on selected path.";
const char kNotRemoved[] = "Tarvix was found, but some infected files could not be removed.";

// With the flag set, counts 1 and 3 give the not-removed text; without it, 1, 7 and even -1 give
// the restart text, and only 0 gives the not-found text.
INSTANTIATE_TEST_SUITE_P(Summaries, SummaryTextTest,
                         ::testing::Values(SummaryCase{0, false, kNotFound}, SummaryCase{1, false, kRestart},
                                           SummaryCase{-1, false, kRestart}, SummaryCase{7, false, kRestart},
                                           SummaryCase{1, true, kNotRemoved}, SummaryCase{3, true, kNotRemoved}));

}  // namespace
