/*
 * Wraps JSON read from the database in snapshots that point into one shared tree, passes reference
 * operations on to the database behind them, and sorts a node's children by one of their fields. A
 * snapshot built with a key order resolves the keys to value pointers once, and Children() then
 * lists those instead of walking the object. Child snapshots share the root, which keeps their
 * pointers valid, but do not inherit the order.
 */
#include "platform/services/CloudDatabase.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tf {

// One null serves every snapshot without a value, so value_ can be dereferenced without a test.
const Json& DataSnapshot::Null() {
  static const Json null;
  return null;
}

DataSnapshot::DataSnapshot(std::string key, Json value, const std::vector<std::string>& order)
    : DataSnapshot(std::move(key), std::move(value)) {
  // An empty order leaves the children in key order.
  if (order.empty() || !value_->is_object()) return;
  auto ordered = std::make_shared<Ordered>();
  ordered->reserve(order.size());
  // Only keys found in both places are listed: order b, x, a over {a, b} gives b, a, and a child
  // the order leaves out does not appear.
  for (auto& k : order)
    if (auto it = value_->find(k); it != value_->end()) ordered->emplace_back(k, &*it);
  ordered_ = std::move(ordered);
}

DataSnapshot DataSnapshot::Child(const std::string& name) const {
  if (value_->is_object())
    if (auto it = value_->find(name); it != value_->end()) return {name, root_, &*it};
  // A missing child keeps the asked name and holds the null value, so lookups can be chained and
  // tested once at the end with Exists().
  return {name, nullptr, &Null()};
}

std::vector<DataSnapshot> DataSnapshot::Children() const {
  std::vector<DataSnapshot> out;
  if (!value_->is_object()) return out;
  if (ordered_) {
    out.reserve(ordered_->size());
    for (auto& [k, v] : *ordered_) out.push_back({k, root_, v});
    return out;
  }
  out.reserve(value_->size());
  for (auto it = value_->begin(); it != value_->end(); ++it) out.push_back({it.key(), root_, &*it});
  return out;
}

std::string DataSnapshot::ValueText() const {
  if (value_->is_string()) return value_->get<std::string>();
  if (value_->is_null()) return "";
  // Integers as dump() writes them, without its serializer (a leaderboard has one per player).
  if (value_->is_number_unsigned()) return std::to_string(value_->get<std::uint64_t>());
  if (value_->is_number_integer()) return std::to_string(value_->get<std::int64_t>());
  return value_->dump();
}

Future<DataSnapshot> DatabaseReference::GetValueAsync() const { return db_->Get(path_, {}); }
Future<void> DatabaseReference::UpdateChildrenAsync(
    const std::map<std::string, Json>& children) const {
  return db_->Update(path_, children);
}
Future<void> DatabaseReference::SetValueAsync(const Json& value) const {
  return db_->Set(path_, value);
}
Future<void> DatabaseReference::RemoveValueAsync() const { return db_->Remove(path_); }
Future<DataSnapshot> DatabaseReference::Query::GetValueAsync() const {
  return db->Get(path, orderBy);
}

namespace {
std::optional<long long> IntKey(const std::string& k) {
  long long v = 0;
  auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), v);
  if (ec != std::errc() || p != k.data() + k.size()) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  // "007" parses as 7 but prints as "7", so it counts as a text key.
  if (std::to_string(v) != k) return std::nullopt;  // no leading zeros or plus signs
  return v;
}
// An absent field and an explicit null share rank 0, and so are ordered by key alone.
int Rank(const Json* v) {
  if (!v || v->is_null()) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 2 : 1;
  if (v->is_number()) return 3;
  if (v->is_string()) return 4;
  return 5;
}
// Gives "9", "10", "a": by value among integers, then the texts.
bool KeyLess(const std::string& a, const std::string& b) {
  auto ia = IntKey(a), ib = IntKey(b);
  if (ia && ib) return *ia < *ib;
  if (ia || ib) return ia.has_value();
  return a < b;
}
}  // namespace

std::vector<std::string> OrderChildrenBy(const Json& node, const std::string& child) {
  std::vector<std::string> keys;
  if (!node.is_object()) return keys;
  for (auto& [k, v] : node.items()) keys.push_back(k);
  auto valueOf = [&](const std::string& k) -> const Json* {
    const Json& n = node[k];
    if (!n.is_object() || !n.contains(child)) return nullptr;
    return &n[child];
  };
  // Ordering by s, {p1: {s: 20}, p2: {}, p3: {s: 5}} gives p2, p3, p1. Ranks are compared first,
  // so the typed reads below only meet two values of the same kind.
  std::stable_sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
    const Json* va = valueOf(a);
    const Json* vb = valueOf(b);
    int ra = Rank(va), rb = Rank(vb);
    if (ra != rb) return ra < rb;
    if (ra == 3) {
      double da = va->get<double>(), db = vb->get<double>();
      if (da != db) return da < db;
    } else if (ra == 4) {
      const auto& sa = va->get_ref<const std::string&>();
      const auto& sb = vb->get_ref<const std::string&>();
      if (sa != sb) return sa < sb;
    }
    // Equal booleans, and objects or arrays whatever they contain, are also decided here.
    return KeyLess(a, b);
  });
  return keys;
}

}  // namespace tf
