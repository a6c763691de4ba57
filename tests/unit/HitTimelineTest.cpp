// The hits' summary (failures left out of the average and spread) and the rule for proposing
// an audio offset from it: enough hits, far enough off centre, within the setting's range,
// and different from the current offset.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "Scripts/TimingScripts/HitTimeline.h"

namespace tf {
namespace {

// The mean is (10 + 30 + 50) / 3 = 30; a miss counted as 0 ms would pull it down to 22.5. The
// spread is the root of (400 + 0 + 400) / 3.
TEST(HitTimeline, FailuresHaveNoPartInTheAverageOrSpread) {
  HitTimeline hits;
  hits.Hit(1, 10, Judgement::Perfect);
  hits.Miss(2);
  hits.Hit(3, 30, Judgement::Great);
  hits.Hit(4, 50, Judgement::Good);
  HitTimeline::Summary s = hits.Summarize();
  EXPECT_EQ(s.hits, 3);
  EXPECT_EQ(s.misses, 1);
  EXPECT_DOUBLE_EQ(s.meanMs, 30);
  EXPECT_NEAR(s.spreadMs, 16.3299, 1e-4);  // population deviation of 10, 30, 50
  ASSERT_EQ(hits.Entries().size(), 4u);
  // The miss is left out of the figures but keeps its place among the entries.
  EXPECT_EQ(hits.Entries()[1].judgement, Judgement::Miss);
}

// Misses reach the listener as well as hits; "x" marks one in the text, so a lost, doubled or
// swapped call changes it.
TEST(HitTimeline, TellsItsListenerOfEachEntryInOrder) {
  HitTimeline hits;
  std::string seen;
  hits.SetListener([&](const HitTimeline::Entry& e) {
    seen += e.judgement == Judgement::Miss ? "x" : std::to_string(static_cast<int>(e.errorMs));
  });
  hits.Hit(1, -20, Judgement::Perfect);
  hits.Miss(2);
  hits.Hit(3, 7, Judgement::Perfect);
  EXPECT_EQ(seen, "-20x7");
}

// An `expected` without a value means that no offset is proposed.
struct ProposalCase {
  const char* name;
  int hits;
  double meanMs;
  int currentMs;
  std::optional<int> expected;
};
// Lets a failing case be printed by its name.
std::ostream& operator<<(std::ostream& o, const ProposalCase& c) {
  return o << c.name;
}

class OffsetProposal : public testing::TestWithParam<ProposalCase> {};

// Fills in only the count and the mean, the two figures these cases vary besides the current
// offset.
TEST_P(OffsetProposal, FollowsTheRule) {
  const ProposalCase& c = GetParam();
  HitTimeline::Summary s;
  s.hits = c.hits;
  s.meanMs = c.meanMs;
  EXPECT_EQ(ProposedOffsetMs(s, c.currentMs), c.expected);
}

// The mean is added to the current offset, rounded and kept within -300 to 300: 40 - 17.6 gives
// 22, and 290 + 25 = 315 gives 300. From 300 the same sum ends at 300 again, so there is nothing
// to propose. 20 hits and a mean of 10 ms are just enough; 19 hits or 9.99 ms are not.
INSTANTIATE_TEST_SUITE_P(Rule, OffsetProposal,
                         testing::Values(ProposalCase{"LateFromZero", 20, 23.4, 0, 23},
                                         ProposalCase{"EarlyAddsToTheCurrent", 40, -17.6, 40, 22},
                                         ProposalCase{"TooFewHits", 19, 40, 0, std::nullopt},
                                         ProposalCase{"JustOffCentre", 20, 10, 0, 10},
                                         ProposalCase{"NearlyCentred", 200, -9.99, 0, std::nullopt},
                                         ProposalCase{"ClampedToTheRange", 30, 25, 290, 300},
                                         ProposalCase{"ClampedBelow", 30, -40, -280, -300},
                                         ProposalCase{"AlreadyAtTheLimit", 30, 25, 300,
                                                      std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tf
