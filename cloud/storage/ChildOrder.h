#pragma once
#include <string>
#include <unordered_set>
#include <vector>

namespace tf::cloud {

// The ordered read's keys: the children lacking the ordering child first, in key order (from
// `children`, every child in key order), then `having`, those with it in its order. A set
// difference instead of a probe per child: the leaderboard asks this of 100,000 players.
inline std::vector<std::string> OrderChildren(const std::vector<std::string>& children,
                                              std::vector<std::string> having) {
  std::unordered_set<std::string> has(having.begin(), having.end());
  std::vector<std::string> out;
  out.reserve(children.size());
  for (auto& c : children)
    if (!has.count(c)) out.push_back(c);
  out.insert(out.end(), std::make_move_iterator(having.begin()),
             std::make_move_iterator(having.end()));
  return out;
}

}  // namespace tf::cloud
