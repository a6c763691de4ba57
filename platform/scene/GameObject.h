#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Math.h"

namespace tf {

class Component;
class Scene;
class GameObject;

// Position, rotation about z and scale relative to the parent; world values are derived on
// demand so that moving a parent moves its children without bookkeeping.
class Transform {
 public:
  explicit Transform(GameObject* owner) : gameObject(owner) {}

  GameObject* gameObject;
  Vec3 localPosition;
  float localRotation = 0;  // degrees, counter-clockwise about z
  Vec3 localScale{1, 1, 1};

  Transform* Parent() const { return parent_; }
  const std::vector<Transform*>& Children() const { return children_; }
  void SetParent(Transform* parent);

  Vec3 Position() const;  // world
  void SetPosition(Vec3 world);
  float Rotation() const;  // world, degrees
  Vec3 LossyScale() const;

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const;  // rotation only, no scale

  // Moves along the object's own axes by world-unit distances.
  void Translate(Vec3 delta) { SetPosition(Position() + TransformDirection(delta)); }

 private:
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
};

class GameObject {
 public:
  GameObject(Scene* scene, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  Scene* scene;
  std::string name;
  std::string tag;
  Transform transform{this};
  Vec2 size;  // rectangle of interface objects, in canvas pixels

  bool activeSelf() const { return active_; }
  void SetActive(bool active);
  bool ActiveInHierarchy() const;
  // Active in the hierarchy and no own or parent scale axis is 0.
  bool Shown() const;
  bool PendingDestroy() const { return pendingDestroy_; }
  void MarkDestroyed();

  Component* AddComponent(std::unique_ptr<Component> c);
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren() const;

  std::string Path() const;

 private:
  bool active_ = true;
  bool pendingDestroy_ = false;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* GameObject::GetComponentInChildren() const {
  if (auto* t = GetComponent<T>()) return t;
  for (auto* child : transform.Children())
    if (auto* t = child->gameObject->GetComponentInChildren<T>()) return t;
  return nullptr;
}

}  // namespace tf
