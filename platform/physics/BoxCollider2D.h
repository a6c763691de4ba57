#pragma once
#include <cstdint>
#include <string>

#include "platform/scene/ComponentRegistry.h"

class b2Body;

namespace tf {

class Physics2D;

// A sensor box in world units (scaled by the object's world scale). Bodies follow their
// objects' transforms; the physics world never moves an object.
class BoxCollider2D : public Component {
 public:
  ~BoxCollider2D() override;
  static void Reflect(TypeBuilder<BoxCollider2D>& t) {
    t.Field("size", &BoxCollider2D::size);
    t.Field("offset", &BoxCollider2D::offset);
    t.Field("bodyType", &BoxCollider2D::bodyType);
  }
  void Start() override;

  Vec2 size{1, 1};
  Vec2 offset;
  std::string bodyType = "dynamic";  // or "static"

  // Engine side.
  b2Body* body = nullptr;
  Physics2D* physics = nullptr;
  Vec3 syncedPosition{1e30f, 0, 0};
  float syncedRotation = 0;
  Vec3 syncedScale;
  bool syncedEnabled = false;
  uint64_t seq = 0;  // the order in which colliders came into the world
};

}  // namespace tf
