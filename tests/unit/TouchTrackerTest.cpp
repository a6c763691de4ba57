/*
 * Feeds scripted finger events to a TouchTracker frame by frame and compares the phases it hands
 * back with short strings. One tracker lives through all frames of a case, so an event can still
 * show its effect in a later frame. The rule under test is that a press and its release are
 * reported in different frames, even when both arrive together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/InputSystem.h"

namespace tf {
namespace {

// One frame's events, written as "d1" (finger 1 down), "m1" (moved), "u1" (up), "c1"
// (cancelled); the frame's touches are then written as "1B 2S" (Began, Moved, Stationary,
// Ended, Canceled).
std::string Play(TouchTracker& t, const std::vector<std::string>& events) {
  for (const std::string& e : events) {
    // A single digit, so fingers 0 to 9. Finger 2 is pressed at (20, 5), and "m2" takes it to (40,
    // 5).
    int finger = e[1] - '0';
    Vec2 p{static_cast<float>(10 * finger), 5};
    switch (e[0]) {
      case 'd':
        t.Down(finger, p);
        break;
      case 'm':
        t.Move(finger, {p.x + 20, p.y});
        break;
      case 'u':
        t.Up(finger, p);
        break;
      case 'c':
        t.Cancel(finger);
        break;
    }
  }
  std::string out;
  // Collect runs once, after all of the frame's events are in.
  for (const Touch& touch : t.Collect()) {
    // Indexed by the enum's value, so the letters must keep the order of TouchPhase.
    static const char* phases = "BMSEC";
    if (!out.empty()) out += ' ';
    out += std::to_string(touch.fingerId) + phases[static_cast<int>(touch.phase)];
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::vector<std::string>> frames;  // each frame's events
  // Needs one entry for each frame, as the test indexes both lists with the same i; "" means no
  // touches.
  std::vector<std::string> expected;             // each frame's touches
};

class TouchTrackerFrames : public ::testing::TestWithParam<Case> {};

TEST_P(TouchTrackerFrames, DeliversEveryPhaseOnce) {
  TouchTracker t;
  const Case& c = GetParam();
  for (size_t i = 0; i < c.frames.size(); ++i)
    EXPECT_EQ(Play(t, c.frames[i]), c.expected[i]) << c.name << ", frame " << i;
}

// In the second-press case frame 2 still owes the first tap its "1E", so the new press waits and
// shows as "1B" in frame 3.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TouchTrackerFrames,
    ::testing::Values(
        Case{"press, hold, release", {{"d1"}, {}, {"u1"}, {}}, {"1B", "1S", "1E", ""}},
        // A click or a quick tap whose press and release reach the same frame.
        Case{"press and release in one frame", {{"d1", "u1"}, {}, {}}, {"1B", "1E", ""}},
        Case{"quick taps one after another",
             {{"d1", "u1"}, {"d1", "u1"}, {}, {}},
             {"1B", "1E", "1B", "1E"}},
        Case{"a second press in the frame of the release",
             {{"d1", "u1"}, {"d1"}, {}, {"u1"}},
             {"1B", "1E", "1B", "1E"}},
        Case{"quick tap beside a held finger",
             {{"d1"}, {"d2", "u2"}, {}, {"u1"}},
             {"1B", "1S 2B", "1S 2E", "1E"}},
        Case{"moved then released", {{"d1"}, {"m1"}, {"u1"}}, {"1B", "1M", "1E"}},
        Case{"cancelled", {{"d1"}, {"c1"}, {}}, {"1B", "1C", ""}}),
    [](const auto& info) {
      std::string n = info.param.name;
      // gtest accepts only letters, digits and underscores here: "press, hold, release" becomes
      // press__hold__release.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The release at x = 30 comes before the first Collect, yet Began must still report 10.
TEST(TouchTracker, AQuickTapIsBeganWhereItWasPressed) {
  TouchTracker t;
  t.Down(1, {10, 10});
  t.Up(1, {30, 10});
  auto first = t.Collect();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].position.x, 10);
  auto second = t.Collect();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].phase, TouchPhase::Ended);
  EXPECT_EQ(second[0].position.x, 30);
}

}  // namespace
}  // namespace tf
