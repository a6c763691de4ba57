#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/input/Touch.h"

namespace tf {

class Engine;
class Scene;

// Play from the keyboard. Each of the four lane keys is a finger of its own on its lane at the
// judgement line: pressing and releasing taps, keeping it down holds, and an arrow key while a
// lane key is down moves that finger in the arrow's direction (a swipe). Escape presses the
// song's pause or resume control, Enter its start control. Key names are SDL's ("D", "Left",
// "Escape", "Return"). While any lane key is down every lane has its place in the touch list,
// so that a swipe keeps its place while a chord's other keys come and go.
class KeyboardPlay {
 public:
  // The lane keys (the settings); other keys keep their meaning.
  void SetLaneKeys(const std::array<std::string, 4>& keys) { laneKeys_ = keys; }
  // A key went down or up (repeats are not passed on). `fraction` is where in the coming
  // frame's interval the press happened (0 at the previous frame). True when the key is the
  // keyboard's for play; Escape and Enter act on the engine's scene at once.
  bool KeyDown(Engine& engine, const std::string& key, float fraction = 0);
  bool KeyUp(const std::string& key, float fraction = 0);
  // The lane fingers' touches of the next frame; names the keys on a song's start card.
  std::vector<Touch> Collect(Engine& engine);
  void ReleaseAll();

  // The lanes' fingers: ids a touch screen or a script's tap does not use together with them.
  static constexpr int kFirstFinger = 5;
  static constexpr float kSwipePixels = 60;

 private:
  struct Lane {
    bool down = false;    // the key is down
    bool active = false;  // the finger is on the screen (it may be going up)
    bool began = false;   // the press is still to be reported
    bool ended = false;   // the release is still to be reported
    bool moved = false;   // a swipe step is still to be reported
    Vec2 offset;          // the swipe's travel from the lane's point
    float fraction = 0;
  };
  int LaneOf(const std::string& key) const;
  void NameKeys(Scene& scene);

  std::array<std::string, 4> laneKeys_{"D", "F", "J", "K"};
  std::array<Lane, 4> lanes_{};
  int lastPressed_ = -1;
  const Scene* named_ = nullptr;
};

}  // namespace tf
