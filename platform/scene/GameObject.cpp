/*
 * Places scene objects in a parent-child tree and answers world-space and visibility questions by
 * walking that tree on demand. Positions, rotations and scales are recomputed from local values up
 * the parent chain, so nothing needs refreshing when a parent moves. Changes to parent, active
 * flag or pending destruction do report to the scene through StructureChanged.
 */
#include "platform/scene/GameObject.h"

#include <algorithm>
#include <numbers>

#include "platform/scene/Component.h"
#include "platform/scene/Scene.h"

namespace tf {

// Local values stay as they are, so the world position usually jumps. Null makes a root; the new
// parent must not be a descendant, or the upward walks would never end.
void Transform::SetParent(Transform* parent) {
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  // Paths and activity in the hierarchy change with the parent: cached lookups are stale.
  if (gameObject && gameObject->scene) gameObject->scene->StructureChanged();
}

Vec3 Transform::TransformPoint(Vec3 p) const {
  // Scale, then rotation, then translation: with scale 2, rotation 90 and position (10, 0), point
  // (1, 0) becomes (2, 0), (0, 2), then (10, 2).
  Vec3 scaled{p.x * localScale.x, p.y * localScale.y, p.z * localScale.z};
  Vec3 local = Rotate(scaled, localRotation) + localPosition;
  return parent_ ? parent_->TransformPoint(local) : local;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  Vec3 local = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vec3 unrotated = Rotate(local - localPosition, -localRotation);
  // A zero scale axis cannot be inverted, so it yields 0 instead of infinity or NaN.
  auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
  return {div(unrotated.x, localScale.x), div(unrotated.y, localScale.y),
          div(unrotated.z, localScale.z)};
}

Vec3 Transform::Position() const {
  return parent_ ? parent_->TransformPoint(localPosition) : localPosition;
}

void Transform::SetPosition(Vec3 world) {
  localPosition = parent_ ? parent_->InverseTransformPoint(world) : world;
}

float Transform::Rotation() const {
  return localRotation + (parent_ ? parent_->Rotation() : 0.0f);
}

Vec3 Transform::LossyScale() const {
  Vec3 s = localScale;
  if (parent_) {
    Vec3 p = parent_->LossyScale();
    s = {s.x * p.x, s.y * p.y, s.z * p.z};
  }
  return s;
}

Vec3 Transform::TransformDirection(Vec3 d) const {
  return Rotate(d, Rotation());
}

GameObject::GameObject(Scene* s, std::string n) : scene(s), name(std::move(n)) {}

// Defined here because destroying components_ needs the complete Component type, which the header
// only declares.
GameObject::~GameObject() = default;

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  if (scene) scene->StructureChanged();
}

void GameObject::MarkDestroyed() {
  pendingDestroy_ = true;
  if (scene) scene->StructureChanged();
}

bool GameObject::ActiveInHierarchy() const {
  for (const Transform* t = &transform; t; t = t->Parent())
    if (!t->gameObject->active_) return false;
  return true;
}

bool GameObject::Shown() const {
  for (const Transform* t = &transform; t; t = t->Parent()) {
    const Vec3& s = t->localScale;
    if (!t->gameObject->active_ || s.x == 0 || s.y == 0 || s.z == 0) return false;
  }
  return true;
}

Component* GameObject::AddComponent(std::unique_ptr<Component> c) {
  c->gameObject = this;
  components_.push_back(std::move(c));
  // The pointer survives later additions, since vector growth moves only the owning unique_ptrs.
  return components_.back().get();
}

std::string GameObject::Path() const {
  std::string path = name;
  for (const Transform* t = transform.Parent(); t; t = t->Parent())
    path = t->gameObject->name + "/" + path;
  return path;
}

}  // namespace tf
