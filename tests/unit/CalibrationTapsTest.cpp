#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "Scripts/SettingsScripts/CalibrationTaps.h"

namespace tf {
namespace {

constexpr double kBeat = 0.6;
constexpr double kFrame = 1.0 / 60;

// A tapper along with the panel's beat, frame by frame as the panel sees it: a click starts in
// the first frame at or after it is due, it is heard `latency` later, and the device tells when
// it is heard either at once (a reading of a negative position) or only once it is heard. Each
// tap is made at the click's heard moment plus `error` plus the click's entry of `jitter`, and
// reaches the panel in the frame after it was made.
struct Tapper {
  double latency = 0;
  bool toldAtStart = true;
  double error = 0;
  std::vector<double> jitter;  // per click, seconds (missing: 0)
  std::vector<bool> skip;      // per click: no tap
};

CalibrationTaps Play(const Tapper& p, int clicks) {
  CalibrationTaps taps(kBeat);
  double due = 0.5;
  taps.Clear(due);
  std::vector<double> made;  // taps not yet delivered
  std::vector<double> heard;
  int started = 0;
  for (double now = 0; now < 0.5 + kBeat * (clicks + 1); now += kFrame) {
    if (started < clicks && now >= due) {
      due += kBeat;
      taps.Started(now, due);
      heard.push_back(now + p.latency);
      size_t i = static_cast<size_t>(started++);
      bool skipped = i < p.skip.size() && p.skip[i];
      if (!skipped)
        made.push_back(heard.back() + p.error + (i < p.jitter.size() ? p.jitter[i] : 0));
    }
    if (!heard.empty() && (p.toldAtStart || now >= heard.back())) taps.Heard(heard.back());
    std::vector<double> later;
    for (double t : made) {
      if (t <= now - kFrame)
        taps.Tap(t);
      else
        later.push_back(t);
    }
    made = later;
    taps.Resolve();
  }
  return taps;
}

struct Case {
  std::string name;
  Tapper tapper;
  int expectedMs;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class CalibrationTapsByTapper : public testing::TestWithParam<Case> {};

// Early, on-beat and late tappers get their own delay as the offset, with a fast or a slow
// (wireless) output, whether the device tells the heard moment ahead or only when it comes.
TEST_P(CalibrationTapsByTapper, ProposesTheTappersDelay) {
  const Case& c = GetParam();
  CalibrationTaps taps = Play(c.tapper, 10);
  auto result = taps.Measure(8, 300);
  ASSERT_TRUE(result.has_value()) << "counted " << taps.Matches().size();
  EXPECT_NEAR(result->offsetMs, c.expectedMs, 2);
  EXPECT_EQ(result->dropped, 0);
}

const std::vector<double> kHuman{0.006, -0.004, 0.009, -0.011, 0.002,
                                 0.0,   -0.007, 0.005, 0.003,  -0.002};

INSTANTIATE_TEST_SUITE_P(
    Tappers, CalibrationTapsByTapper,
    testing::Values(Case{"on_the_beat", {0, true, 0, {}, {}}, 0},
                    Case{"on_the_beat_heard_late_told_late", {0.150, false, 0, {}, {}}, 0},
                    Case{"early_40_ms", {0, true, -0.040, {}, {}}, -40},
                    Case{"early_40_ms_told_late", {0.150, false, -0.040, {}, {}}, -40},
                    Case{"late_40_ms", {0, true, 0.040, {}, {}}, 40},
                    Case{"late_110_ms_slow_output", {0.200, true, 0.110, {}, {}}, 110},
                    Case{"human_scatter_20_ms_late", {0.030, false, 0.020, kHuman, {}}, 20}),
    [](const auto& info) { return info.param.name; });

TEST(CalibrationTaps, LeavesOutAMisTapAndTakesTheMedianOfTheRest) {
  Tapper p{0, true, 0.020, {0, 0, 0, 0.180, 0, 0, 0, 0, 0, 0}, {}};
  auto result = Play(p, 10).Measure(8, 300);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->offsetMs, 20);
  EXPECT_EQ(result->kept, 9);
  EXPECT_EQ(result->dropped, 1);
}

TEST(CalibrationTaps, TooFewTapsMeasureNothing) {
  Tapper p{0, true, 0, {}, {false, true, true, false, true, true, false, false, true, true}};
  CalibrationTaps taps = Play(p, 10);
  EXPECT_EQ(taps.Matches().size(), 4u);
  EXPECT_FALSE(taps.Measure(8, 300).has_value());
}

TEST(CalibrationTaps, OneTapCountsPerClickAndStrayTapsNone) {
  CalibrationTaps taps(kBeat);
  taps.Clear(0.5);
  taps.Tap(-2.0);  // long before the first click
  taps.Started(0.5, 1.1);
  taps.Heard(0.5);
  taps.Tap(0.51);
  taps.Tap(0.53);  // a second tap on the same click
  auto now = taps.Resolve();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].click, 0);
  EXPECT_NEAR(now[0].delay, 0.010, 1e-9);
  EXPECT_EQ(taps.Matches().size(), 1u);
}

TEST(CalibrationTaps, AnEarlyTapWaitsForItsClickToBeHeard) {
  CalibrationTaps taps(kBeat);
  taps.Clear(0.5);
  taps.Tap(0.47);  // before the click has even started
  EXPECT_TRUE(taps.Resolve().empty());
  taps.Started(0.5, 1.1);
  EXPECT_TRUE(taps.Resolve().empty());  // started, not yet heard
  taps.Heard(0.5);
  auto now = taps.Resolve();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NEAR(now[0].delay, -0.030, 1e-9);
}

}  // namespace
}  // namespace tf
