/*
 * Turns key presses into touches, one finger per lane. KeyDown and KeyUp only record what happened
 * in lanes_, and Collect reports at most one step per lane and frame, in the order press, swipe,
 * release. Other keys act at once, on a form or on the scene's buttons.
 */
#include "platform/engine/KeyboardPlay.h"

#include <algorithm>
#include <cctype>

#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/ui/Form.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

// The song scenes' lanes (world x) and the middle of the judgement band (world y).
constexpr float kLaneX[4] = {-3, -1, 1, 3};
constexpr float kLineY = -2.45f;

// Compares without regard to case. The sizes must match first, since std::equal reads as many
// characters of b as a has.
bool SameKey(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The first of the named buttons that is shown and can be pressed.
bool PressFirst(Scene& scene, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    GameObject* o = scene.Find(name);
    // Hidden or disabled buttons are passed over, so with two names the first usable one is
    // pressed, as with pause and resume on Escape.
    if (!o || !o->Shown()) continue;
    auto* button = o->GetComponent<Button>();
    if (!button || !button->interactable) continue;
    button->Click();
    return true;
  }
  return false;
}

}  // namespace

int KeyboardPlay::LaneOf(const std::string& key) const {
  for (int i = 0; i < 4; ++i)
    if (SameKey(laneKeys_[static_cast<size_t>(i)], key)) return i;
  return -1;
}

bool KeyboardPlay::KeyDown(Engine& engine, const std::string& key, float fraction) {
  if (int lane = LaneOf(key); lane >= 0) {
    Lane& l = lanes_[static_cast<size_t>(lane)];
    if (l.down) return true;
    if (l.active && !l.ended) return true;
    // Drops the offset and flags of the previous press, so the new one starts at the lane's own
    // point.
    l = Lane{};
    l.down = l.active = l.began = true;
    l.fraction = fraction;
    lastPressed_ = lane;
    return true;
  }
  Vec2 step;
  if (key == "Left") step = {-kSwipePixels, 0};
  if (key == "Right") step = {kSwipePixels, 0};
  if (key == "Up") step = {0, kSwipePixels};
  if (key == "Down") step = {0, -kSwipePixels};
  if (step.x != 0 || step.y != 0) {
    // The lane key pressed last of those that are down swipes.
    if (lastPressed_ < 0 || !lanes_[static_cast<size_t>(lastPressed_)].down) {
      lastPressed_ = -1;
      // The loop runs down without stopping, so the lowest held lane wins: with lanes 1 and 3
      // down, lane 1 swipes.
      for (int i = 3; i >= 0; --i)
        if (lanes_[static_cast<size_t>(i)].down) lastPressed_ = i;
    }
    // An arrow with no lane key down is still claimed, but does nothing.
    if (lastPressed_ < 0) return true;
    Lane& l = lanes_[static_cast<size_t>(lastPressed_)];
    l.offset = step;  // each arrow swipes from where the key went down
    l.moved = true;
    l.fraction = fraction;
    return true;
  }
  Scene* scene = engine.ActiveScene();
  // A form on screen (a sign-in, the name prompt, a pop-up) takes Tab, Enter and Escape.
  if (scene && FormKey(*scene, engine.Events(), key)) return true;
  if (key == "Escape") return scene && PressFirst(*scene, {"PauseButton", "ResumeButton"});
  if (key == "Return" || key == "Keypad Enter") return scene && PressFirst(*scene, {"StartButton"});
  return false;
}

bool KeyboardPlay::KeyUp(const std::string& key, float fraction) {
  int lane = LaneOf(key);
  if (lane < 0) return false;
  Lane& l = lanes_[static_cast<size_t>(lane)];
  // After ReleaseAll the lane is already up; the key's own release arrives later and changes
  // nothing.
  if (!l.down) return true;
  l.down = false;
  l.ended = true;
  // A lane has a single fraction, and an unreported press or swipe keeps it. Pressed at 0.3 and
  // released at 0.8 before one Collect, both the Began and the later Ended carry 0.3.
  if (!l.began && !l.moved) l.fraction = fraction;
  return true;
}

// Marks held lanes as released rather than clearing them, so Collect still sends their Ended
// touches.
void KeyboardPlay::ReleaseAll() {
  for (Lane& l : lanes_)
    if (l.down) {
      l.down = false;
      l.ended = true;
    }
}

void KeyboardPlay::NameKeys(Scene& scene) {
  // Remembered before the lookup, so a scene without the hint is searched once and not every
  // frame.
  named_ = &scene;
  GameObject* hint = scene.Find("Main/HintText");
  auto* text = hint ? hint->GetComponent<Text>() : nullptr;
  if (!text) return;
  std::string keys;
  for (auto& k : laneKeys_) keys += (keys.empty() ? "" : " ") + k;
  text->text = "Tap the tiles on the line, hold the long ones, swipe the arrows.\nKeys " + keys +
               " \xC2\xB7 arrows swipe \xC2\xB7 Enter starts \xC2\xB7 Esc pauses";
}

std::vector<Touch> KeyboardPlay::Collect(Engine& engine) {
  std::vector<Touch> out;
  Scene* scene = engine.ActiveScene();
  if (!scene) return out;
  if (scene != named_) NameKeys(*scene);
  // Tests active rather than down, because a lifted finger still has its Ended to report.
  bool any = std::any_of(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.active; });
  if (!any) return out;
  const Camera* camera = scene->FindObjectOfType<Camera>();
  for (int i = 0; i < 4; ++i) {
    Lane& l = lanes_[static_cast<size_t>(i)];
    // An idle lane keeps a Stationary touch far off the screen, which holds its slot in the list;
    // the ids run from 5 to 8.
    Touch t{kFirstFinger + i, {-1000, -1000}, TouchPhase::Stationary};
    if (l.active && camera) {
      t.position = camera->WorldToScreenPoint({kLaneX[i], kLineY, 0}) + l.offset;
      t.frameFraction = l.fraction;
      // One step per frame: a lane key, Left and the release, all before one Collect, give Began
      // at the lane's point, then Moved 60 pixels to the left, then Ended there.
      if (l.began) {
        t.phase = TouchPhase::Began;
        // The swipe's travel so far is reported with the next frame.
        t.position = t.position - l.offset;
        l.began = false;
      } else if (l.moved) {
        t.phase = TouchPhase::Moved;
        l.moved = false;
      } else if (l.ended) {
        t.phase = TouchPhase::Ended;
        l = Lane{};
      } else {
        t.frameFraction = 0;
      }
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace tf
