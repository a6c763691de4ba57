/*
 * Gives read access to database nodes as snapshots and works out leaderboards from them. Child
 * snapshots point into the JSON of their parent instead of copying it. A leaderboard read fetches
 * a node ordered by a score child and passes it to LeaderboardOf, which takes the best players
 * from the end of the list, since the order runs from lowest to highest. OrderChildrenBy produces
 * such an order as a list of keys, the form that the ordered snapshot constructor takes.
 * DatabaseReference only forwards its calls with its path.
 */
#include "platform/services/CloudDatabase.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tf {

// One null value that lasts as long as the program, so the snapshot of a missing child has
// something to point at.
const Json& DataSnapshot::Null() {
  static const Json null;
  return null;
}

DataSnapshot::DataSnapshot(std::string key, Json value, const std::vector<std::string>& order)
    : DataSnapshot(std::move(key), std::move(value)) {
  // An empty order leaves the children in key order.
  if (order.empty() || !value_->is_object()) return;
  // Holds pointers into value_, not copies. Listed keys that the node lacks are skipped, and
  // children that are not listed stay out of Children(), though Child() still finds them: for {a,
  // b, c} with the order c, a, Children() gives c and a.
  auto ordered = std::make_shared<Ordered>();
  ordered->reserve(order.size());
  for (auto& k : order)
    if (auto it = value_->find(k); it != value_->end()) ordered->emplace_back(k, &*it);
  ordered_ = std::move(ordered);
}

DataSnapshot DataSnapshot::Child(const std::string& name) const {
  // A missing name, or a node that is not an object, gives a snapshot of null under the requested
  // name, so calls can be chained without checks.
  if (value_->is_object())
    if (auto it = value_->find(name); it != value_->end()) return {name, root_, &*it};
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
  // Returned without the quotes that dump() would add.
  if (value_->is_string()) return value_->get<std::string>();
  if (value_->is_null()) return "";
  // Integers as dump() writes them, without its serializer (a leaderboard has one per player).
  if (value_->is_number_unsigned()) return std::to_string(value_->get<std::uint64_t>());
  // Unsigned values must be handled first: this test is true for them as well, and one beyond the
  // signed range would come out wrong.
  if (value_->is_number_integer()) return std::to_string(value_->get<std::int64_t>());
  return value_->dump();
}

std::optional<std::int32_t> LeaderboardScore(const DataSnapshot& player,
                                             const std::string& scoreChild) {
  DataSnapshot name = player.Child("UserName");
  DataSnapshot score = player.Child(scoreChild);
  // A nested node where the name belongs is a malformed record.
  const Json& n = name.Value();
  if (!score.Exists() || !(n.is_string() || n.is_number() || n.is_boolean())) return std::nullopt;
  const std::string text = score.ValueText();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a minus but no plus, so a leading plus is skipped by hand. "+-5" is
  // refused, as it would otherwise read as -5.
  bool plus = first != last && *first == '+';
  if (plus && ++first != last && *first == '-') return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  // The whole text must be one 32-bit integer: "42" passes, while an empty text, "4.5", "12a" and
  // 2147483648 give no score.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

LeaderboardRead LeaderboardOf(const DataSnapshot& ordered, const std::string& scoreChild,
                              std::size_t limit, const std::string& ownKey) {
  std::vector<DataSnapshot> listed;
  // Records without a valid score drop out before ranks are counted, so they take up no place.
  for (DataSnapshot& player : ordered.Children())
    if (LeaderboardScore(player, scoreChild)) listed.push_back(std::move(player));
  LeaderboardRead read;
  // The own child is the first from the best end with its key.
  for (std::size_t i = listed.size(); i-- > 0;)
    if (listed[i].Key() == ownKey) {
      read.own = listed[i];
      // With five listed players and the own one at index 3, the rank is 5 - 3 = 2. The search
      // covers the full list, so the rank is known even outside the top; without a match both
      // fields keep their defaults.
      read.ownRank = static_cast<std::int64_t>(listed.size() - i);
      break;
    }
  Json top = Json::object();
  // A Json object sorts its keys, so the ranking has to travel beside it.
  std::vector<std::string> order;
  // Five players and a limit of 3 start at index 2, and the best comes last. The comparison keeps
  // the unsigned subtraction from wrapping when there are fewer players than the limit.
  for (std::size_t i = listed.size() > limit ? listed.size() - limit : 0; i < listed.size(); ++i) {
    top[listed[i].Key()] = listed[i].Value();
    order.push_back(listed[i].Key());
  }
  read.top = DataSnapshot(ordered.Key(), order.empty() ? Json() : std::move(top), order);
  return read;
}

Future<LeaderboardRead> CloudDatabase::GetLeaderboard(const std::string& path,
                                                      const std::string& scoreChild,
                                                      std::size_t limit,
                                                      const std::string& ownKey) {
  Promise<LeaderboardRead> p;
  Future<DataSnapshot> read = Get(path, scoreChild);
  // The callback may run after this function has returned, so it captures copies. A failed read
  // passes its error on unchanged.
  read.OnResult([p, scoreChild, limit, ownKey](const Result<DataSnapshot>& r) {
    if (!r) return p.Reject(r.Error());
    p.Resolve(LeaderboardOf(r.Value(), scoreChild, limit, ownKey));
  });
  return p.GetFuture();
}

Future<DataSnapshot> DatabaseReference::GetValueAsync() const {
  return db_->Get(path_, {});
}
Future<void> DatabaseReference::UpdateChildrenAsync(
    const std::map<std::string, Json>& children) const {
  return db_->Update(path_, children);
}
Future<void> DatabaseReference::SetValueAsync(const Json& value) const {
  return db_->Set(path_, value);
}
Future<void> DatabaseReference::RemoveValueAsync() const {
  return db_->Remove(path_);
}
Future<LeaderboardRead> DatabaseReference::LeaderboardAsync(const std::string& scoreChild,
                                                            std::size_t limit,
                                                            const std::string& ownKey) const {
  return db_->GetLeaderboard(path_, scoreChild, limit, ownKey);
}
Future<DataSnapshot> DatabaseReference::Query::GetValueAsync() const {
  return db->Get(path, orderBy);
}

namespace {
// Accepts just the plain spelling of a 32-bit integer: "7" and "-7" count, while "07", "-0" and
// "3000000000" are treated as text.
std::optional<long long> IntKey(const std::string& k) {
  long long v = 0;
  auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), v);
  if (ec != std::errc() || p != k.data() + k.size()) return std::nullopt;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  if (std::to_string(v) != k) return std::nullopt;  // no leading zeros or plus signs
  return v;
}
// Orders values of different kinds: missing or null, false, true, numbers, strings, then objects
// and arrays.
int Rank(const Json* v) {
  if (!v || v->is_null()) return 0;
  if (v->is_boolean()) return v->get<bool>() ? 2 : 1;
  if (v->is_number()) return 3;
  if (v->is_string()) return 4;
  return 5;
}
// Integer keys come before text keys and compare by value, giving "2", "10", "a"; plain text order
// would put "10" before "2".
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
    // The const operator[] of Json needs a key that exists, so contains() is asked first.
    if (!n.is_object() || !n.contains(child)) return nullptr;
    return &n[child];
  };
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
    // Equal values, and kinds that are not compared further, fall back to the key. Two scores of
    // 50 under "9" and "10" keep that order, so "10" is nearer the best end.
    return KeyLess(a, b);
  });
  return keys;
}

}  // namespace tf
