#include "cloud/tree/TreeService.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "cloud/http/ApiError.h"

namespace tf::cloud {

namespace {

const std::string kUsers = "Users";

// At least two keys are needed, so "Users" itself belongs to nobody. With ownNodes {"p1"},
// Users/p1 and Users/p1/x pass and Users/p2 does not.
bool IsOwn(const Principal& who, const Path& path) {
  return path.size() >= 2 && path[0] == kUsers &&
         std::find(who.ownNodes.begin(), who.ownNodes.end(), path[1]) != who.ownNodes.end();
}

[[noreturn]] void Denied() {
  throw ApiError(403, Code::PermissionDenied, "Permission denied");
}

[[noreturn]] void TooLarge() {
  throw ApiError(413, Code::PayloadTooLarge, "The node would pass its size limits");
}

// Refuses a value that alone makes more nodes than a player node may hold, before any more
// work is spent on it.
void CheckCount(const Json& value, std::size_t depth) {
  if (CountNodes(value, kMaxNodeValues, depth) > kMaxNodeValues) TooLarge();
}

// `value` (null removes) put at the keys `rel` below `node`, as the stored tree would do it.
void PutAt(Json& node, const std::vector<std::string>& rel, const Json& value) {
  if (rel.empty()) {
    node = value;
    return;
  }
  Json* at = &node;
  for (std::size_t i = 0; i + 1 < rel.size(); ++i) {
    if (!at->is_object()) *at = Json::object();
    at = &(*at)[rel[i]];
  }
  if (!at->is_object()) *at = Json::object();
  if (value.is_null())
    at->erase(rel.back());
  else
    (*at)[rel.back()] = value;
}

// Whether the node stays within its limits after the write whatever the write replaces: the
// stored rows and the written values counted in full, each key at its longest escape. Most
// writes are far below the limits, and this costs a fraction of building the node.
bool WithinLimitsForSure(const std::string& node,
                         const std::vector<std::pair<std::string, std::string>>& rows,
                         const TreeWrite& write) {
  std::size_t nodes = rows.size() + 1, bytes = 2;
  for (auto& [path, json] : rows) {
    auto slash = path.rfind('/');
    std::size_t key = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    // A stored text comes back no longer than it is; a number may (1E2 is 100.0).
    bytes += kLongestEscape * key + 4 + std::max(json.size(), kLongestNumber);
  }
  for (auto& [at, value] : write.sets) {
    // The objects on the way to it and the value; the whole path's length bounds their keys.
    const auto depth = static_cast<std::size_t>(std::count(at.begin(), at.end(), '/'));
    nodes += depth + CountNodes(value, kMaxNodeValues, 2);
    bytes += kLongestEscape * (at.size() - std::min(at.size(), node.size())) + 6 * depth +
             JsonSizeBound(value);
    if (nodes > kMaxNodeValues || bytes > kMaxNodeBytes) return false;
  }
  return nodes <= kMaxNodeValues && bytes <= kMaxNodeBytes;
}

// A player's leaderboard children as JSON text: the values are stored as JSON and go out as
// they are.
std::string BoardNode(const std::string& scoreChild, const BoardRow& row) {
  return "{" + Json(scoreChild).dump() + ":" + row.scoreJson + ",\"UserName\":" + row.nameJson +
         "}";
}

}  // namespace

bool TreeService::IsScoreChild(const std::string& name) {
  return name == "TotalScoreEasy" || name == "TotalScoreMedium" || name == "TotalScoreHard";
}

bool TreeService::IsLeaderboardChild(const std::string& name) {
  return name == "UserName" || IsScoreChild(name);
}

std::string TreeService::Get(const Principal& who, const Path& path,
                             const std::optional<std::string>& orderBy) {
  // Checked ahead of access, so a malformed key gives 400 even on a path that would be refused
  // with 403.
  if (orderBy && !IsValidKey(*orderBy))
    throw ApiError(400, Code::InvalidPath, "Invalid key in orderBy");
  auto text = JoinPath(path);
  if (IsOwn(who, path)) {
    Json value = BuildValue(text, storage_.ReadSubtree(text));
    Json out = {{"value", value}};
    if (orderBy) {
      Json order = Json::array();
      if (value.is_object())
        for (auto& k : storage_.OrderedChildKeys(text, *orderBy)) order.push_back(k);
      out["order"] = order;
    }
    return out.dump();
  }
  if (path.size() == 3 && path[0] == kUsers && IsLeaderboardChild(path[2]) && !orderBy) {
    auto rows = storage_.ReadSubtree(text);
    // Stays null, and goes out as null, unless exactly one scalar row is found.
    Json value;
    // Only a scalar is shown: a leaderboard child is never an object in a record.
    if (rows.size() == 1 && !rows[0].second.empty()) value = Json::parse(rows[0].second);
    return Json{{"value", value}}.dump();
  }
  if (path.size() == 1 && path[0] == kUsers && orderBy && IsScoreChild(*orderBy))
    return Leaderboard(*orderBy);
  Denied();
}

std::string TreeService::Leaderboard(const std::string& scoreChild) {
  // Every node, reduced to its name and this score, in score order. The values are stored as
  // the JSON text of scalars and go out as they are.
  struct Entry {
    std::string name, score;
  };
  std::unordered_map<std::string, Entry> entries;
  for (auto& g : storage_.ReadGrandchildren(kUsers, {"UserName", scoreChild})) {
    if (!FitsBoard(g.json)) continue;
    auto& e = entries[g.key];
    (g.name == "UserName" ? e.name : e.score) = std::move(g.json);
  }
  if (entries.empty()) return R"({"value":null,"order":[]})";
  const std::string nameKey = Json("UserName").dump() + ":";
  const std::string scoreKey = Json(scoreChild).dump() + ":";
  std::string value = "{", order = "[";
  value.reserve(entries.size() * 80);
  order.reserve(entries.size() * 24);
  // Every node with one of the two has a place in the order, once.
  for (auto& k : storage_.OrderedChildKeys(kUsers, scoreChild)) {
    auto it = entries.find(k);
    if (it == entries.end()) continue;
    auto key = Json(k).dump();
    if (value.size() > 1) value += ',';
    value += key;
    value += ":{";
    if (!it->second.score.empty()) value += scoreKey + it->second.score;
    if (!it->second.name.empty()) {
      if (!it->second.score.empty()) value += ',';
      value += nameKey + it->second.name;
    }
    value += '}';
    if (order.size() > 1) order += ',';
    order += key;
  }
  return "{\"value\":" + value + "},\"order\":" + order + "]}";
}

std::string TreeService::Board(const Path& path, const std::string& scoreChild, std::size_t limit,
                               const std::optional<std::string>& rankOf) {
  if (path.size() != 1 || path[0] != kUsers || !IsScoreChild(scoreChild)) Denied();
  if (limit < 1 || limit > kMaxBoardPage)
    throw ApiError(400, Code::MalformedRequest, "limitToLast must be 1 to 100");
  if (rankOf && !IsValidKey(*rankOf))
    throw ApiError(400, Code::InvalidPath, "Invalid key in rankOf");
  auto page = storage_.ReadBoard(scoreChild, limit, rankOf);
  std::string value = "{", order = "[";
  // The ordered read's order runs from the lowest: the best come last.
  for (auto it = page.top.rbegin(); it != page.top.rend(); ++it) {
    auto key = Json(it->key).dump();
    if (value.size() > 1) value += ',', order += ',';
    value += key + ":" + BoardNode(scoreChild, *it);
    order += key;
  }
  std::string out = "{\"value\":" + (page.top.empty() ? std::string("null") : value + "}") +
                    ",\"order\":" + order + "],\"limited\":true";
  if (page.own)
    out += ",\"own\":{\"key\":" + Json(page.own->key).dump() +
           ",\"rank\":" + std::to_string(page.ownRank) +
           ",\"value\":" + BoardNode(scoreChild, *page.own) + "}";
  return out + "}";
}

void TreeService::CheckWrite(const Principal& who, const Path& path) const {
  if (!IsOwn(who, path)) Denied();
}

void TreeService::Update(const Principal& who, const Path& path, const Json& children) {
  CheckWrite(who, path);
  if (!children.is_object())
    throw ApiError(400, Code::InvalidValue, "An object of child names to values is expected");
  CheckCount(children, path.size());
  auto base = JoinPath(path);
  TreeWrite w;
  for (auto& [k, v] : children.items()) {
    if (!IsValidKey(k)) throw ApiError(400, Code::InvalidPath, "Invalid child name");
    if (path.size() + 1 > kMaxDepth) throw ApiError(400, Code::InvalidPath, "Path too deep");
    w.sets.emplace_back(ChildPath(base, k), NormalizeValue(v, path.size() + 1, true));
  }
  if (!w.sets.empty()) Write(path, std::move(w));
}

void TreeService::Set(const Principal& who, const Path& path, const Json& value) {
  CheckWrite(who, path);
  CheckCount(value, path.size());
  Write(path, {{{JoinPath(path), NormalizeValue(value, path.size(), true)}}});
}

void TreeService::Remove(const Principal& who, const Path& path) {
  CheckWrite(who, path);
  Write(path, {{{JoinPath(path), nullptr}}});
}

void TreeService::Write(const Path& path, TreeWrite write) {
  const auto node = kUsers + "/" + path[1];
  auto turn = turns_.Enter(node);
  bool grows = std::any_of(write.sets.begin(), write.sets.end(),
                           [](const auto& set) { return !set.second.is_null(); });
  if (grows) {
    // A player node is small, so reading it costs less than the write.
    auto rows = storage_.ReadSubtree(node);
    if (!WithinLimitsForSure(node, rows, write)) {
      // The node as it will be, exactly.
      Json after = BuildValue(node, rows);
      for (auto& [at, value] : write.sets) {
        auto keys = ParsePath(at);
        PutAt(after, {keys.begin() + 2, keys.end()}, value);
      }
      if (CountNodes(after, kMaxNodeValues, 2) > kMaxNodeValues ||
          after.dump().size() > kMaxNodeBytes)
        TooLarge();
    }
  }
  storage_.ApplyWrite(write);
}

}  // namespace tf::cloud
