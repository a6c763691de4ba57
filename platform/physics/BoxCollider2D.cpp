/*
 * Registers the collider with the physics world once, on Start, and unregisters it on destruction.
 */
#include "platform/physics/BoxCollider2D.h"

#include "platform/engine/Engine.h"
#include "platform/physics/Physics2D.h"

namespace tf {

void BoxCollider2D::Start() {
  if (!physics) Physics().Add(this);
}

BoxCollider2D::~BoxCollider2D() {
  if (physics) physics->Remove(this);
}

}  // namespace tf
