/*
 * Lights a lane's sprite on a new touch and fades it out again. Start collects the child sprites
 * into a fixed array and hides them; Update first ages the lit lanes, then looks for touches that
 * have just begun and passes the lanes under them to Light. The fade comes before the check for
 * play, so a lane lit just before the game ends still goes out.
 */
#include "Scripts/TimingScripts/LaneFlash.h"

#include <algorithm>
#include <cmath>

#include "Scripts/GameController.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputSystem.h"
#include "platform/render/Camera.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/time/GameTime.h"

namespace tf {

void LaneFlash::Reflect(TypeBuilder<LaneFlash>& t) {
  t.Field("FadeSeconds", &LaneFlash::FadeSeconds);
}

void LaneFlash::Start() {
  controller_ = FindObjectOfType<GameController>();
  camera_ = FindObjectOfType<Camera>();
  for (Transform* child : transform().Children()) {
    // The array has room for four lanes; further children are left out.
    if (count_ == lanes_.size()) break;
    auto* sprite = child->gameObject->GetComponent<SpriteRenderer>();
    if (!sprite) continue;
    // The starting alpha is saved as the peak, because fading overwrites the sprite's own.
    lanes_[count_++] = {child->gameObject, sprite, sprite->color.a, 0, false};
    laneWidth_ = sprite->size.x;
    child->gameObject->transform.localScale = {0, 1, 1};
  }
}

void LaneFlash::Light(Lane& lane) {
  lane.age = 0;
  lane.lit = true;
  lane.sprite->color.a = lane.peak;
  lane.object->transform.localScale = {1, 1, 1};
}

void LaneFlash::Update() {
  float dt = Time().UnscaledDeltaTime();
  for (size_t i = 0; i < count_; ++i) {
    Lane& lane = lanes_[i];
    if (!lane.lit) continue;
    lane.age += dt;
    if (lane.age >= FadeSeconds) {
      lane.lit = false;
      lane.object->transform.localScale = {0, 1, 1};
      continue;
    }
    // With FadeSeconds at 0.15, an age of 0.05 leaves two thirds of the peak.
    lane.sprite->color.a = lane.peak * (1 - lane.age / FadeSeconds);
  }
  // Only play lights the lanes: not the start card, the pause or the results.
  if (!controller_ || controller_->gameOver || !camera_) return;
  for (const Touch& touch : Input().Touches()) {
    if (touch.phase != TouchPhase::Began) continue;
    if (Input().IsPointerOverWidget(touch.fingerId)) continue;
    Vec3 world = camera_->ScreenToWorldPoint({touch.position.x, touch.position.y, 0});
    for (size_t i = 0; i < count_; ++i) {
      float x = lanes_[i].object->transform.Position().x;
      if (std::abs(world.x - x) <= laneWidth_ / 2) Light(lanes_[i]);
    }
  }
}

}  // namespace tf
