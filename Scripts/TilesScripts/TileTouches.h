#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"

namespace tf {

class Camera;
class GameObject;
class OverlapDetector;

// The frame's new touches as the tiles see them, worked out once: for each touch that begins
// (and is not spent on a widget), the object that the double-overlap rule lets act, the owner
// of the first of one or two colliders under it. A tile that holds no finger has nothing to
// do with the frame's touches unless it is one of those objects, so it need not read them.
// The answers are worked out again when the scene or the physics world changes in the frame.
class TileTouches {
 public:
  bool Concern(const OverlapDetector& tile);

 private:
  void Refresh(const OverlapDetector& tile);

  long long frame_ = -1;
  uint64_t sceneVersion_ = 0;
  uint64_t physicsVersion_ = 0;
  float speed_ = 0;
  const Camera* camera_ = nullptr;
  Vec3 cameraPosition_;
  std::vector<const GameObject*> actors_;
};

}  // namespace tf
