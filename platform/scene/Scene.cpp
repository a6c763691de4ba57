/*
 * Keeps the scene's objects, finds them by path or id and removes them in two steps: Destroy marks
 * a whole subtree, and RemoveDestroyed frees everything marked in one pass. A version number rises
 * when the structure changes, and a cached lookup counts only while its stored version matches.
 * Ids are not reused, so the id of a freed object resolves to null.
 */
#include "platform/scene/Scene.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/scene/Component.h"

namespace tf {

Scene::Scene(Engine& e, int index, std::string f)
    : engine(e), buildIndex(index), file(std::move(f)), scheduler(e.Time()) {}

Scene::~Scene() {
  // Coroutines first: their frames may refer to components.
  scheduler.Clear();
  objects_.clear();
}

GameObject* Scene::CreateObject(const std::string& objectName, GameObject* parent) {
  ++version_;
  objects_.push_back(std::make_unique<GameObject>(this, objectName));
  GameObject* o = objects_.back().get();
  if (parent) o->transform.SetParent(&parent->transform);
  // Ids start at 1, which leaves 0, the default ObjectId, to mean no object.
  ids_[o] = ++nextId_;
  byId_[nextId_] = o;
  return o;
}

GameObject* Scene::Find(const std::string& path) const {
  auto& cached = findCache_[path];
  // A new entry has version 0 and the scene starts at 1, so the first lookup searches. Misses are
  // cached as null too.
  if (cached.version != version_) cached = {version_, FindImpl(path, true)};
  return cached.object;
}

ObjectId Scene::IdOf(const GameObject* object) const {
  auto it = ids_.find(object);
  return it == ids_.end() ? ObjectId{} : ObjectId{it->second};
}

GameObject* Scene::Resolve(ObjectId id) const {
  auto it = byId_.find(id.value);
  return it == byId_.end() ? nullptr : it->second;
}

GameObject* Scene::FindImpl(const std::string& path, bool activeOnly) const {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // Without a further slash the length is larger than the rest of the text, and substr stops at
    // its end.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (auto& o : objects_) {
    if (o->PendingDestroy() || o->name != parts.back()) continue;
    const Transform* t = o->transform.Parent();
    bool match = true;
    // The cast matters: for a single name, size() - 2 would wrap round as unsigned, whereas -1
    // skips the loop. The path need not start at a root, so "B/C" also matches A/B/C.
    for (int i = static_cast<int>(parts.size()) - 2; i >= 0; --i, t = t->Parent()) {
      if (!t || t->gameObject->name != parts[i]) {
        match = false;
        break;
      }
    }
    if (!match) continue;
    if (activeOnly && !o->ActiveInHierarchy()) continue;
    return o.get();
  }
  return nullptr;
}

void Scene::MarkTree(GameObject* object) {
  object->MarkDestroyed();
  for (auto* child : object->transform.Children()) MarkTree(child->gameObject);
}

void Scene::Destroy(GameObject* object, double delaySeconds) {
  if (!object || object->PendingDestroy()) return;
  if (delaySeconds <= 0) {
    MarkTree(object);
    anyPending_ = true;
    return;
  }
  // The delayed call holds an id because the object may be freed meanwhile; it then resolves to
  // null, which Destroy ignores.
  ObjectId id = IdOf(object);
  scheduler.Invoke(
      nullptr, [this, id] { Destroy(Resolve(id), 0); }, delaySeconds);
}

size_t Scene::RemoveDestroyed() {
  if (!anyPending_) return 0;
  anyPending_ = false;
  for (auto& o : objects_) {
    if (!o->PendingDestroy()) continue;
    for (auto& c : o->Components()) scheduler.DropOwner(c.get());
    // Children are marked too; unhook from a parent that stays.
    Transform* parent = o->transform.Parent();
    if (parent && !parent->gameObject->PendingDestroy()) o->transform.SetParent(nullptr);
  }
  ++version_;
  size_t before = objects_.size();
  std::erase_if(objects_, [this](auto& o) {
    if (!o->PendingDestroy()) return false;
    // Both map entries go before the object is freed, and byId_ first, as its key is read from
    // ids_.
    byId_.erase(ids_[o.get()]);
    ids_.erase(o.get());
    return true;
  });
  // order_ still holds pointers to the freed components until it is rebuilt.
  RebuildOrder();
  return before - objects_.size();
}

void Scene::RebuildOrder() {
  order_.clear();
  for (auto& o : objects_)
    for (auto& c : o->Components()) order_.push_back(c.get());
}

}  // namespace tf
