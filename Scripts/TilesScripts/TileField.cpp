#include "Scripts/TilesScripts/TileField.h"

#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/engine/Engine.h"
#include "platform/scene/GameObject.h"

namespace tf {

TileField::~TileField() {
  if (engine_ && frame_ && engine_->Physics().Frame() == frame_)
    engine_->Physics().SetFrame(nullptr);
}

bool TileField::Join(OverlapDetector& tile, Transform& falling) {
  Transform* parent = falling.Parent();
  if (!parent || refused_) return false;
  if (!frame_) {
    engine_ = &tile.engine();
    if (!engine_->Physics().SetFrame(parent)) {
      refused_ = true;
      return false;
    }
    frame_ = parent;
  }
  if (parent != frame_) return false;
  // One member per falling object: a second detector on it moves it again by itself.
  return members_.emplace(&falling, &tile).second;
}

void TileField::Leave(OverlapDetector& tile, const Transform* falling) {
  auto it = members_.find(falling);
  if (it != members_.end() && it->second == &tile) members_.erase(it);
}

bool TileField::Fall(OverlapDetector& tile, Transform& falling, float distance) {
  if (falling.Rotation() != 0) return false;
  long long now = engine_->Time().FrameCount();
  if (frameCount_ != now) {
    frameCount_ = now;
    distance_ = distance;
    fell_ = 0;
  } else if (distance != distance_) {
    return false;
  }
  if (!pending_) {
    pending_ = true;
    engine_->AfterUpdates([this] { Finish(); });
  }
  tile.fellFrame = now;
  ++fell_;
  return true;
}

void TileField::Finish() {
  pending_ = false;
  Vec3 down{0, -distance_, 0};
  if (fell_ != frame_->Children().size()) {
    // Whatever did not fall this frame keeps its place in the world.
    for (Transform* child : frame_->Children()) {
      auto it = members_.find(child);
      if (it != members_.end() && it->second->fellFrame == frameCount_) continue;
      child->SetPosition(child->Position() - down);
    }
  }
  // The frame's height is summed exactly and rounded once: a float moved by every frame's fall
  // drifted a millisecond or more off the song clock's scroll over a song of three minutes.
  Vec3 at = frame_->Position();
  if (!placed_ || at.y != placedY_) exactY_ = at.y;  // moved by something else: from there
  exactY_ -= distance_;
  placedY_ = static_cast<float>(exactY_);
  placed_ = true;
  frame_->SetPosition({at.x, placedY_, at.z});
}

}  // namespace tf
