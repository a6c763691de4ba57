#pragma once
#include <memory>
#include <vector>

#include "platform/core/Math.h"

class b2World;

namespace tf {

class BoxCollider2D;
class GameObject;

// Box2D world of the active scene: every collider is a sensor; used for the point query and
// for the collision-start events.
class Physics2D {
 public:
  Physics2D();
  ~Physics2D();

  void Add(BoxCollider2D* collider);
  void Remove(BoxCollider2D* collider);

  // Every collider at the world point, in the physics engine's order.
  const std::vector<BoxCollider2D*>& OverlapPointAll(Vec2 point);
  // Bodies take their objects' current transforms.
  void SyncTransforms();
  // Advances the world and delivers the collision starts of this step.
  void Step(float dt);

 private:
  class Listener;
  void Sync(BoxCollider2D* c);

  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  std::vector<BoxCollider2D*> colliders_;
  struct Pair {
    BoxCollider2D* a;
    BoxCollider2D* b;
  };
  std::vector<Pair> started_;
  // One point query result per point per frame: every tile asks for the same point.
  bool cacheValid_ = false;
  Vec2 cachedPoint_;
  std::vector<BoxCollider2D*> cached_;
};

}  // namespace tf
