/*
 * Works out which objects the frame's new touches may act on, so that other tiles can skip reading
 * them. Concern compares the stored keys with the present state and calls Refresh when one
 * differs. The answer is then a search through a short list shared by the tiles.
 */
#include "Scripts/TilesScripts/TileTouches.h"

#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/render/Camera.h"

namespace tf {

bool TileTouches::Concern(const OverlapDetector& tile) {
  Engine& engine = tile.engine();
  // Speed is a key because the touch point is shifted by it.
  if (frame_ != engine.Time().FrameCount() || sceneVersion_ != tile.scene().Version() ||
      physicsVersion_ != engine.Physics().Version() || speed_ != tile.GameSpeed ||
      (camera_ && !(camera_->transform().Position() == cameraPosition_)))
    Refresh(tile);
  for (const GameObject* actor : actors_)
    if (actor == tile.gameObject) return true;
  return false;
}

void TileTouches::Refresh(const OverlapDetector& tile) {
  Engine& engine = tile.engine();
  frame_ = engine.Time().FrameCount();
  sceneVersion_ = tile.scene().Version();
  physicsVersion_ = engine.Physics().Version();
  speed_ = tile.GameSpeed;
  camera_ = tile.scene().FindObjectOfType<Camera>();
  if (camera_) cameraPosition_ = camera_->transform().Position();
  actors_.clear();
  // The keys are already stored, so later tiles get false without another search while they hold.
  if (!camera_) return;
  // The same steps as the tile's own reading of a new touch (HandleTouchInput, HandleTouchBegan).
  const InputSystem& input = engine.Input();
  for (int i = 0; i < input.TouchCount(); ++i) {
    const Touch& touch = input.GetTouch(i);
    if (touch.phase != TouchPhase::Began) continue;
    if (input.IsPointerOverWidget(touch.fingerId) && input.TouchCount() < 2) continue;
    Vec3 world = camera_->ScreenToWorldPoint({touch.position.x, touch.position.y, 0});
    float judgeShift = touch.frameFraction * engine.Time().DeltaTime();
    world.y += tile.GameSpeed * judgeShift;
    const auto& colliders = engine.Physics().OverlapPointAll(world.XY());
    // Just the first owner is listed, since HandleTouchBegan returns at once for any other tile.
    if (colliders.size() == 1 || colliders.size() == 2) actors_.push_back(colliders[0]->gameObject);
  }
}

}  // namespace tf
