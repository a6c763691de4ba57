#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/scene/GameObject.h"
#include "platform/time/Scheduler.h"

namespace tf {

class Engine;
class Component;

// A weak reference to a scene object that may be destroyed meanwhile.
struct ObjectId {
  uint64_t value = 0;
};

// The loaded scene: it owns its objects (and through them every component), and its scheduler
// (delayed calls, routines and tasks), which all end with it.
class Scene {
 public:
  Scene(Engine& engine, int buildIndex, std::string file);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Engine& engine;
  const int buildIndex;
  const std::string file;
  std::string name;
  Scheduler scheduler;

  GameObject* CreateObject(const std::string& name, GameObject* parent);
  const std::vector<std::unique_ptr<GameObject>>& Objects() const { return objects_; }

  // By name, or by a path of names ("PausePannel/RestartButton"); active objects only.
  GameObject* Find(const std::string& path) const;
  // The same, including inactive objects (scene references and test tools).
  GameObject* FindAny(const std::string& path) const { return FindImpl(path, false); }
  ObjectId IdOf(const GameObject* object) const;
  GameObject* Resolve(ObjectId id) const;

  template <class T>
  T* FindObjectOfType() const {
    // Thousands of tiles look up the same few objects at start; answers are kept until an
    // object is activated, deactivated or destroyed.
    auto& cached = typeCache_[std::type_index(typeid(T))];
    if (cached.version == version_) return static_cast<T*>(cached.component);
    T* found = nullptr;
    for (auto& o : objects_) {
      if (o->PendingDestroy() || !o->ActiveInHierarchy()) continue;
      if ((found = o->GetComponent<T>())) break;
    }
    cached = {version_, found};
    return found;
  }
  // Called when an object is activated, deactivated or marked for destruction.
  void StructureChanged() { ++version_; }
  // Changes with every activation, deactivation, creation and destruction.
  uint64_t Version() const { return version_; }
  template <class T>
  std::vector<T*> FindObjectsOfType() const {
    std::vector<T*> found;
    for (auto& o : objects_) {
      if (o->PendingDestroy() || !o->ActiveInHierarchy()) continue;
      for (auto& c : o->Components())
        if (auto* t = dynamic_cast<T*>(c.get())) found.push_back(t);
    }
    return found;
  }

  void Destroy(GameObject* object, double delaySeconds);
  // End of frame: removes the objects marked for destruction. Returns how many went.
  size_t RemoveDestroyed();

  // Every component in scene order, for the start and update passes.
  const std::vector<Component*>& ComponentsInOrder() const { return order_; }
  void RebuildOrder();

 private:
  GameObject* FindImpl(const std::string& path, bool activeOnly) const;
  void MarkTree(GameObject* object);

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::unordered_map<const GameObject*, uint64_t> ids_;
  std::unordered_map<uint64_t, GameObject*> byId_;
  uint64_t nextId_ = 0;
  std::vector<Component*> order_;
  bool anyPending_ = false;
  uint64_t version_ = 1;
  struct CachedComponent {
    uint64_t version = 0;
    Component* component = nullptr;
  };
  struct CachedObject {
    uint64_t version = 0;
    GameObject* object = nullptr;
  };
  mutable std::unordered_map<std::type_index, CachedComponent> typeCache_;
  mutable std::unordered_map<std::string, CachedObject> findCache_;
};

}  // namespace tf
