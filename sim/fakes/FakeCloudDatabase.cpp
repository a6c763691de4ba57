/*
 * Keeps the database as one JSON tree addressed by slash-separated paths. Reads and writes go
 * through Answer, which delays them and runs their work only when the timer fires, so a read sees
 * writes that completed before it, not those merely requested. Failed or hanging writes leave both
 * the tree and the write count untouched.
 */
#include "sim/fakes/FakeCloudDatabase.h"

namespace tf::sim {
namespace {
// Empty segments are dropped: "/a//b/" gives "a" and "b", and "" or "/" gives no parts, which
// callers treat as the root.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}
}  // namespace

template <class T>
Future<T> FakeCloudDatabase::Answer(std::function<Result<T>()> outcome) {
  Promise<T> p;
  if (hang_) return p.GetFuture();
  // Copied and not cleared, so the failure applies to later calls as well until SetFailure changes
  // it.
  auto fail = failCode_;
  timers_.After(delayMs_, [p, fail, outcome] {
    if (fail)
      p.Reject({*fail, "database failure " + std::to_string(*fail)});
    else
      p.Complete(outcome());
  });
  return p.GetFuture();
}

// Walks down from the root and returns a pointer into the tree, or null if a step is missing and
// `create` is false. With `create`, a plain value in the way is replaced by an object and lost:
// creating "a/b" when "a" is 5 discards the 5.
Json* FakeCloudDatabase::Node(const std::string& path, bool create) {
  Json* n = &root_;
  for (auto& part : Split(path)) {
    if (!n->is_object()) {
      if (!create) return nullptr;
      *n = Json::object();
    }
    if (!n->contains(part)) {
      if (!create) return nullptr;
      (*n)[part] = Json::object();
    }
    n = &(*n)[part];
  }
  return n;
}

Json FakeCloudDatabase::ValueAt(const std::string& path) const {
  // Casting away const is harmless here because Node changes nothing when `create` is false.
  return const_cast<FakeCloudDatabase*>(this)->Node(path, false)
             ? *const_cast<FakeCloudDatabase*>(this)->Node(path, false)
             : Json();
}

void FakeCloudDatabase::Put(const std::string& path, const Json& value) {
  // As in the hosted database, writing null removes the node.
  if (value.is_null()) {
    Erase(path);
    return;
  }
  *Node(path, true) = value;
}

void FakeCloudDatabase::Erase(const std::string& path) {
  auto parts = Split(path);
  // The root has no parent to erase from, so it is emptied instead.
  if (parts.empty()) {
    root_ = Json::object();
    return;
  }
  std::string last = parts.back();
  parts.pop_back();
  std::string parent;
  // For "a/b/c" this rebuilds "a/b" and "c" is erased from it; for "a" the parent stays empty,
  // which Node resolves to the root.
  for (auto& p : parts) parent += (parent.empty() ? "" : "/") + p;
  if (Json* n = Node(parent, false); n && n->is_object()) n->erase(last);
}

Future<DataSnapshot> FakeCloudDatabase::Get(const std::string& path,
                                            const std::optional<std::string>& orderBy) {
  return Answer<DataSnapshot>([this, path, orderBy]() -> Result<DataSnapshot> {
    Json v = ValueAt(path);
    auto parts = Split(path);
    std::string key = parts.empty() ? "" : parts.back();
    // The value alone does not carry the requested order, so the ordered children are passed along
    // with it.
    if (orderBy) return DataSnapshot(key, v, OrderChildrenBy(v, *orderBy));
    return DataSnapshot(key, v);
  });
}

Future<void> FakeCloudDatabase::Update(const std::string& path,
                                       const std::map<std::string, Json>& children) {
  return Answer<void>([this, path, children]() -> Result<void> {
    ++writes_;
    Json* n = Node(path, true);
    if (!n->is_object()) *n = Json::object();
    // Merges: children not named here keep their values, and a null removes its child.
    for (auto& [k, v] : children) {
      if (v.is_null())
        n->erase(k);
      else
        (*n)[k] = v;
    }
    return Result<void>::Ok();
  });
}

Future<void> FakeCloudDatabase::Set(const std::string& path, const Json& value) {
  return Answer<void>([this, path, value]() -> Result<void> {
    // Counted on completion; direct calls to Put are not counted.
    ++writes_;
    Put(path, value);
    return Result<void>::Ok();
  });
}

Future<void> FakeCloudDatabase::Remove(const std::string& path) {
  return Answer<void>([this, path]() -> Result<void> {
    ++writes_;
    Erase(path);
    return Result<void>::Ok();
  });
}

}  // namespace tf::sim
