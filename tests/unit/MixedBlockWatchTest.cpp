// The heard position from a mixer's blocks, under a fake mixer that mixes each block when it is
// due or later, as OpenAL Soft's null output does, polled every millisecond or so as the OpenAL
// device's watcher thread polls it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/time/MixedBlockWatch.h"

namespace tf {
namespace {

constexpr double kBlock = 1024.0 / 44100;
constexpr double kLatency = 2 * kBlock;

struct Case {
  std::string name;
  // How late block k, due at real time `due`, is mixed; `random` is in [0, 1).
  std::function<double(int k, double due, double random)> lateness;
  double deviceRate = 1;  // the device's clock against ours
  double pitch = 1;
  double bound = 0.0015;
};
std::ostream& operator<<(std::ostream& o, const Case& c) {
  return o << c.name;
}

class MixedBlockWatchFollows : public testing::TestWithParam<Case> {};

TEST_P(MixedBlockWatchFollows, WithinBoundOfWhatIsHeard) {
  const Case& c = GetParam();
  MixedBlockWatch watch(c.pitch);
  unsigned seed = 7;
  auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) % 10000) / 10000.0;
  };
  // The position heard at real time t (the music started at 0).
  auto heard = [&](double t) { return t * c.deviceRate * c.pitch - kLatency; };
  int mixed = 0;  // blocks mixed so far
  double nextMix = kBlock / c.deviceRate + c.lateness(0, kBlock / c.deviceRate, random());
  double worst = 0, worstAt = 0;
  int checked = 0;
  for (double now = 0; now < 40;) {
    now += 0.001 + 0.0003 * random();
    while (nextMix <= now) {
      ++mixed;
      double due = (mixed + 1) * kBlock / c.deviceRate;
      nextMix = std::max(nextMix, due + c.lateness(mixed, due, random()));
    }
    watch.Poll(now, mixed * kBlock * c.pitch, kLatency);
    // From the first block mixed on time on (the first ones may all be late).
    if (now < 1) continue;
    std::optional<double> h = watch.Heard(now);
    ASSERT_TRUE(h.has_value()) << "at " << now << " s";
    double error = std::abs(*h - heard(now));
    if (error > worst) {
      worst = error;
      worstAt = now;
    }
    ++checked;
  }
  EXPECT_GT(checked, 30000);
  EXPECT_LT(worst, c.bound) << "worst " << worst * 1000 << " ms at " << worstAt << " s";
}

// The null output: it looks every 11.6 ms (a little more) whether a block is due, so the
// lateness grows slowly and comes round to 0 about every two seconds.
double NullOutput(int k, double, double) {
  return std::fmod(k * 0.00012 + 0.0005, 0.0116);
}

INSTANTIATE_TEST_SUITE_P(
    Mixers, MixedBlockWatchFollows,
    testing::Values(
        Case{"NullOutput", NullOutput},
        Case{"RandomlyLate", [](int, double, double r) { return r * 0.012; }},
        // A busy machine: on time in the first second, then every block 7 to 11 ms late for
        // 4.5 s, then as usual. The best of the late blocks is 7 ms behind the music.
        Case{"LateForSeconds",
             [](int k, double due, double r) {
               if (due < 1) return 0.0;
               if (due < 5.5) return 0.007 + 0.004 * r;
               return NullOutput(k, due, r);
             }},
        Case{"DeviceSlower", [](int, double, double r) { return r * 0.012; }, 1 - 5e-5},
        Case{"DeviceFaster", [](int, double, double r) { return r * 0.012; }, 1 + 2e-4},
        Case{"Pitch", [](int, double, double r) { return r * 0.012; }, 1, 1.3},
        // Slower than any sound card: ahead by up to the edge's age times the excess, then
        // back on the best of the later blocks.
        Case{"DeviceMuchSlower", [](int, double, double r) { return r * 0.012; }, 1 - 4e-4, 1,
             0.0035}),
    [](const auto& info) { return info.param.name; });

TEST(MixedBlockWatch, NothingBeforeABlockOrAfterTheMixerStalls) {
  MixedBlockWatch watch;
  watch.Poll(0.000, 0.5, kLatency);
  EXPECT_FALSE(watch.Heard(0.001).has_value());  // the first poll sees no block mixed
  watch.Poll(0.010, 0.5 + kBlock, kLatency);
  ASSERT_TRUE(watch.Heard(0.020).has_value());
  EXPECT_NEAR(*watch.Heard(0.020), 0.5 + kBlock - kLatency + 0.010, 1e-5);
  watch.Poll(0.055, 0.5 + kBlock, kLatency);
  EXPECT_TRUE(watch.Heard(0.055).has_value());
  EXPECT_FALSE(watch.Heard(0.061).has_value());  // 51 ms without a block
}

TEST(MixedBlockWatch, APositionMovedBackIsFollowedAtOnce) {
  MixedBlockWatch watch;
  double offset = 10;
  double now = 0;
  for (int k = 0; k < 100; ++k) {
    now += kBlock;
    offset += kBlock;
    watch.Poll(now, offset, 0);
  }
  // A looping clip's end: the position goes back to its start.
  now += kBlock;
  watch.Poll(now, kBlock, 0);
  ASSERT_TRUE(watch.Heard(now + 0.01).has_value());
  EXPECT_NEAR(*watch.Heard(now + 0.01), kBlock + 0.01, 1e-5);
}

}  // namespace
}  // namespace tf
