#pragma once
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/storage/Storage.h"

namespace tf::cloud {

// A tree write as a few set-wise statements instead of several per child. The sets of a write
// apply in order; consecutive sets whose paths are disjoint (none at or below another) commute,
// so each such run becomes one batch: drop the old subtrees, prune the ancestors that removals
// leave empty, make the ancestors of the written values objects, write the rows.
struct WriteBatch {
  bool root = false;                 // the run is one write of the whole tree
  std::vector<std::string> cleared;  // paths whose descendants are dropped
  std::vector<bool> removed;         // cleared[i] was set to null: it is dropped itself too
  std::vector<std::string> prune;    // deepest first: dropped if an object left without children
  std::vector<TreeRow> ancestors;    // made objects, as they were or fresh
  std::vector<TreeRow> rows;         // written, replacing a row at the same path
};

// The keys of the player nodes under "Users" whose leaderboard entries a write may change: it
// sets the node itself, its name or one of its scores (or below them); none when it touches
// "Users" itself or the root, or so many nodes that going over every node costs less. A write
// of a player's other children (the most of a record) leaves the entries as they are.
inline std::optional<std::set<std::string>> BoardKeysOf(const TreeWrite& write) {
  constexpr std::size_t kMost = 1000;
  constexpr std::string_view kUsers = "Users";
  std::set<std::string> keys;
  for (auto& [path, value] : write.sets) {
    if (path.empty() || path == kUsers) return std::nullopt;
    if (path.size() <= kUsers.size() + 1 || path.compare(0, kUsers.size() + 1, "Users/") != 0)
      continue;
    const auto from = kUsers.size() + 1;
    auto end = path.find('/', from);
    if (end != std::string::npos) {
      auto childEnd = path.find('/', end + 1);
      std::string_view child(path);
      child =
          child.substr(end + 1, childEnd == std::string::npos ? child.npos : childEnd - end - 1);
      bool listed = child == "UserName";
      for (const char* score : kBoardScoreChildren) listed = listed || child == score;
      if (!listed) continue;
    }
    keys.insert(path.substr(from, end == std::string::npos ? path.npos : end - from));
    if (keys.size() > kMost) return std::nullopt;
  }
  return keys;
}

// Calls `f` with each ancestor of `path` ("Users", then "Users/k" for "Users/k/Level"), as views
// into it.
template <class F>
void ForEachAncestor(std::string_view path, F&& f) {
  for (auto slash = path.find('/'); slash != path.npos; slash = path.find('/', slash + 1))
    f(path.substr(0, slash));
}

inline std::vector<WriteBatch> PlanWrite(const TreeWrite& write) {
  std::vector<WriteBatch> out;
  std::size_t i = 0;
  std::string below;  // a path and "/", kept so that each set does not allocate one
  while (i < write.sets.size()) {
    WriteBatch b;
    if (write.sets[i].first.empty()) {
      b.root = true;
      const auto& value = write.sets[i].second;
      if (!value.is_null())
        for (auto& [k, v] : value.items()) FlattenRows(k, v, b.rows);
      out.push_back(std::move(b));
      ++i;
      continue;
    }
    // Views into the write's own paths, which outlive the plan: a write of a whole record has
    // dozens of sets, and copying their paths and ancestors took more than the rest of the plan.
    std::set<std::string_view> paths, written, emptied;
    for (; i < write.sets.size(); ++i) {
      const auto& [path, value] = write.sets[i];
      if (path.empty()) break;
      below.assign(path);
      below += '/';
      auto after = paths.lower_bound(below);
      bool overlaps = paths.count(path) > 0 || (after != paths.end() && after->starts_with(below));
      ForEachAncestor(path, [&](std::string_view a) { overlaps = overlaps || paths.count(a) > 0; });
      if (overlaps) break;
      paths.insert(path);
      b.cleared.push_back(path);
      b.removed.push_back(value.is_null());
      auto& ancestors = value.is_null() ? emptied : written;
      ForEachAncestor(path, [&](std::string_view a) { ancestors.insert(a); });
      if (!value.is_null()) FlattenRows(path, value, b.rows);
    }
    // An ancestor of a written value ends up an object with children, whatever the removals did.
    for (auto a : emptied)
      if (!written.count(a)) b.prune.emplace_back(a);
    std::stable_sort(
        b.prune.begin(), b.prune.end(), [](const std::string& x, const std::string& y) {
          return std::count(x.begin(), x.end(), '/') > std::count(y.begin(), y.end(), '/');
        });
    for (auto a : written) b.ancestors.push_back(MakeRow(std::string(a), Json::object()));
    out.push_back(std::move(b));
  }
  return out;
}

// The statement that drops the descendants of the sets [from, to) of a batch, and those set to
// null themselves: only ORs of key ranges, so that each is an index scan (another term, even
// "false", makes SQLite scan the table). `bind` keeps a parameter and gives its placeholder.
inline std::string DeleteSubtreesSql(const WriteBatch& b, std::size_t from, std::size_t to,
                                     const std::function<std::string(std::string)>& bind) {
  std::string sql = "DELETE FROM nodes WHERE ";
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) sql += " OR ";
    // One statement each: positional placeholders need the parameters in the text's order.
    sql += "(path>=";
    sql += bind(b.cleared[i] + "/");
    sql += " AND path<";
    sql += bind(b.cleared[i] + "0");
    sql += ")";
  }
  std::string removed;
  for (std::size_t i = from; i < to; ++i)
    if (b.removed[i]) {
      if (!removed.empty()) removed += ",";
      removed += bind(b.cleared[i]);
    }
  if (!removed.empty()) sql += " OR path IN (" + removed + ")";
  return sql;
}

}  // namespace tf::cloud
