// The song clock against a fake audio device: a mixer that reports its position once per
// mixed block, with latency, a rate a little off ours, jumps and stalls; and the main thread's
// own stalls. The tiles' scroll must stay on what is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/time/SongClock.h"

namespace tf {
namespace {

constexpr double kFrame = 1.0 / 60;

// A mixer that mixes blocks of `block` seconds and reports the position of the last block
// mixed, less its latency. `heard(r)` is the position that really reaches the ears at real
// time r (seconds since the music was started).
struct FakeMixer {
  std::function<double(double)> heard;
  double latency = 0.047;
  double block = 1024.0 / 44100;
  double Reading(double r) const {
    double mixed = heard(r) + latency;
    return std::floor(mixed / block) * block - latency;
  }
};

struct Case {
  std::string name;
  FakeMixer mixer;
  double mainStallAt = -1;          // one frame of 0.3 s of the main thread at this real time
  std::vector<double> settleAfter;  // real times after which the scroll may be off for a while
  double bound = 0.005;
  // Every 23rd frame the music is read this long after the frame's moment (the thread was
  // preempted in between), the clock read around it telling so.
  double readDelay = 0;
  // The main thread's stall was the whole process's: the first reading after it is where the
  // mixer was when the stall began (its thread had no core either), the next ones are right.
  bool staleAfterStall = false;
};
std::ostream& operator<<(std::ostream& o, const Case& c) {
  return o << c.name;
}

class SongClockFollowsTheMusic : public testing::TestWithParam<Case> {};

TEST_P(SongClockFollowsTheMusic, WithinBoundOfWhatIsHeard) {
  const Case& c = GetParam();
  SongClock clock;
  bool frozen = true;
  double start = 0.5;  // the start control is pressed here
  bool playing = false;
  double now = 0;
  double readClock = 0;
  bool delayed = false;
  int reads = 0;
  double staleAt = -1;  // the reading's moment when it is stale
  clock.SetRealClock([&] { return readClock; });
  clock.Follow(
      &c,
      [&] {
        if (delayed) readClock = now + c.readDelay;
        double at = staleAt >= 0 ? std::exchange(staleAt, -1) : readClock;
        return MusicReading{playing, c.mixer.Reading(at - start), 1};
      },
      &frozen);
  unsigned jitter = 1;
  double worst = 0, worstAt = 0;
  int frames = 0;
  while (now < 20) {
    jitter = jitter * 1103515245u + 12345u;
    double dt = kFrame * (0.8 + 0.4 * ((jitter >> 16) % 1000) / 1000.0);
    if (c.mainStallAt >= 0 && now < c.mainStallAt && now + dt >= c.mainStallAt) {
      if (c.staleAfterStall) staleAt = c.mainStallAt;
      dt += 0.3;
    }
    now += dt;
    readClock = now;
    delayed = c.readDelay > 0 && ++reads % 23 == 0;
    double frame = clock.FrameSeconds(dt, now, 1);
    ASSERT_GE(frame, 0);
    if (!playing && now >= start) {
      // The start control's frame: the music starts and the tiles move in the same frame.
      frozen = false;
      clock.OnMusicCommand(0);
      playing = true;
    }
    clock.Advance(frame);
    if (!playing || now < start + 0.5) continue;
    bool settling = false;
    for (double s : c.settleAfter)
      if (now >= s && now < s + 1.0) settling = true;
    if (settling) continue;
    double error = clock.Scroll() - c.mixer.heard(now - start);
    if (std::abs(error) > worst) {
      worst = std::abs(error);
      worstAt = now;
    }
    ++frames;
  }
  EXPECT_GT(frames, 500);
  EXPECT_LT(worst, c.bound) << "worst disagreement " << worst * 1000 << " ms at " << worstAt
                            << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SongClockFollowsTheMusic,
    testing::Values(
        Case{"Exact", {[](double r) { return r; }}, -1, {}},
        Case{"NoLatency", {[](double r) { return r; }, 0.0}, -1, {}},
        Case{"LongLatencySmallBlocks", {[](double r) { return r; }, 0.2, 256.0 / 48000}, -1, {}},
        Case{"DeviceFaster", {[](double r) { return r * 1.002; }}, -1, {}},
        Case{"DeviceSlower", {[](double r) { return r * 0.998; }}, -1, {}},
        // The device skips 0.5 s ahead at 5 s (no command of the game's).
        Case{"DeviceJumps", {[](double r) { return r < 5 ? r : r + 0.5; }}, -1, {5.5}},
        // The device stops for 0.2 s at 6 s and goes on from there.
        Case{"DeviceStalls",
             {[](double r) { return r < 6     ? r
                                    : r < 6.2 ? 6
                                              : r - 0.2; }},
             -1,
             {6.5}},
        // The main thread sleeps 0.3 s once at 8 s while the music goes on.
        Case{"MainThreadStalls", {[](double r) { return r; }}, 8.5, {8.5}},
        // The whole process waits 0.3 s for a core; the music (the null output) goes on. The
        // stale first reading is no jump back of the music: the tiles do not stop for it.
        Case{"ProcessStarved", {[](double r) { return r; }}, 8.5, {}, 0.005, 0, true},
        // Readings preempted by 8 ms, and a read that takes 0.2 ms itself.
        Case{"ReadsPreempted",
             {[](double r) { return r; }, 0.047, 1.0 / 4000},
             -1,
             {},
             0.002,
             0.008},
        Case{"ReadsTakeTheirTime",
             {[](double r) { return r; }, 0.047, 1.0 / 4000},
             -1,
             {},
             0.002,
             0.0002}),
    [](const auto& info) { return info.param.name; });

// The first frames: the music is not heard before the output's latency has passed, and the
// tiles, which moved in the start frame, wait for it instead of running ahead.
TEST(SongClock, TilesWaitForTheFirstSound) {
  SongClock clock;
  bool frozen = false;
  double now = 0;
  FakeMixer mixer{[](double r) { return r - 0.1; }, 0.0};
  clock.Follow(
      &clock,
      [&] {
        return MusicReading{true, mixer.Reading(now), 1};
      },
      &frozen);
  clock.OnMusicCommand(0);
  clock.Advance(kFrame);
  for (int i = 0; i < 6; ++i) {
    now += kFrame;
    double dt = clock.FrameSeconds(kFrame, now, 1);
    EXPECT_GE(dt, 0);
    clock.Advance(dt);
  }
  EXPECT_LE(clock.Scroll(), kFrame);
  for (int i = 0; i < 60; ++i) {
    now += kFrame;
    clock.Advance(clock.FrameSeconds(kFrame, now, 1));
  }
  EXPECT_NEAR(clock.Scroll(), now - 0.1, 0.005);
}

// Resume, continue and the last tile's restart, as the song's controller drives the music.
TEST(SongClock, ResumeKeepsTheTilesWhereTheMusicIsAndARestartMovesThem) {
  SongClock clock;
  bool frozen = false;
  bool playing = true;
  double now = 0, heard = 0, pitch = 1;
  clock.Follow(
      &clock,
      [&] {
        return MusicReading{playing, heard, pitch};
      },
      &frozen);
  clock.OnMusicCommand(0);
  auto run = [&](double seconds, float scale) {
    for (double t = 0; t < seconds; t += kFrame) {
      now += kFrame;
      if (playing) heard += kFrame * pitch;
      double dt = clock.FrameSeconds(kFrame, now, scale);
      clock.Advance(dt * scale);
    }
  };
  run(10, 1);
  EXPECT_NEAR(clock.Scroll(), heard, 0.005);

  // Pause: frozen, music paused; the resume rewinds both by 1.25 s, the music from the
  // position the mixer reports, which is 47 ms ahead of what was heard.
  frozen = true;
  playing = false;
  run(3, 0);
  clock.Rewind(1.25);
  clock.OnMusicCommand(heard + 0.047 - 1.25);
  heard = heard + 0.047 - 1.25;
  frozen = false;
  playing = true;
  run(2, 1);
  EXPECT_NEAR(clock.Scroll(), heard, 0.005);

  // The last tile: the music starts again from its beginning at pitch 1.3 with time scale
  // 1.3; the tiles go on from where they are.
  double scrollAtRestart = clock.Scroll();
  clock.OnMusicCommand(0);
  heard = 0;
  pitch = 1.3;
  run(2, 1.3f);
  EXPECT_NEAR(clock.Scroll(), scrollAtRestart + heard, 0.005);
}

TEST(SongClock, FreeRunningWithoutMusic) {
  SongClock clock;
  EXPECT_DOUBLE_EQ(clock.FrameSeconds(0.02, 1, 1), 0.02);
  EXPECT_DOUBLE_EQ(clock.FrameSeconds(0.5, 2, 1), SongClock::kMaxFreeFrame);
  bool frozen = true;
  clock.Follow(
      &clock,
      [] {
        return MusicReading{true, 3, 1};
      },
      &frozen);
  EXPECT_DOUBLE_EQ(clock.FrameSeconds(0.5, 3, 1), SongClock::kMaxFreeFrame);
  clock.Advance(1);
  EXPECT_DOUBLE_EQ(clock.Scroll(), 0);
}

TEST(SongClock, AudioOffsetDelaysTheTiles) {
  SongClock clock;
  bool frozen = false;
  double now = 0;
  clock.Follow(
      &clock,
      [&] {
        return MusicReading{true, now, 1};
      },
      &frozen);
  clock.SetAudioOffsetMs(120);
  clock.OnMusicCommand(0);
  for (int i = 0; i < 120; ++i) {
    now += kFrame;
    clock.Advance(clock.FrameSeconds(kFrame, now, 1));
  }
  EXPECT_NEAR(clock.Scroll(), now - 0.120, 0.005);
}

}  // namespace
}  // namespace tf
