#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"

namespace tf::cloud {

constexpr std::size_t kMaxKeyBytes = 256;
constexpr std::size_t kMaxDepth = 32;
// What one player's node may hold: far above the game's record (about 70 short children), far
// below what would let one player slow the others down.
constexpr std::size_t kMaxTextBytes = 1024;       // one text value
constexpr std::size_t kMaxNodeValues = 1000;      // nodes (objects and scalars) in a player node
constexpr std::size_t kMaxNodeBytes = 64 * 1024;  // the player node as JSON text

using Path = std::vector<std::string>;

bool IsValidKey(std::string_view key);
// "a/b/c" (already percent-decoded per segment by the caller) to its keys; "" is the root.
// Throws ApiError for an invalid key or a path too deep.
Path ParsePath(std::string_view text);
std::string JoinPath(const Path& path);
// The text of `path` + "/" + child, handling the root.
std::string ChildPath(const std::string& path, const std::string& child);

// The node rank of JSON tree database ordering: 0 absent, 1 false, 2 true, 3 number,
// 4 text, 5 object.
enum Rank : int { kAbsent = 0, kFalse = 1, kTrue = 2, kNumber = 3, kText = 4, kObject = 5 };

// One stored node. Every node, object or scalar, is a row, so the children of a node and the
// ordering child of each child are both found through an index.
struct TreeRow {
  std::string path;
  std::optional<std::string> parent;  // none only for the root, which is never stored
  std::optional<std::string> grandparent;
  std::string name;        // last key
  std::string parentName;  // the key before it ("" at depth 1)
  int keyClass = 1;        // 0 for 32-bit integer keys, which sort first and numerically
  std::int64_t keyInt = 0;
  int parentKeyClass = 1;
  std::int64_t parentKeyInt = 0;
  int rank = kObject;
  std::optional<double> num;
  std::optional<std::string> text;
  std::optional<std::string> json;  // the scalar value as JSON, so numbers stay numbers
};

TreeRow MakeRow(const std::string& path, const Json& scalarOrObject);
// The rows of `value` stored at `path` (objects first, then their descendants).
void FlattenRows(const std::string& path, const Json& value, std::vector<TreeRow>& out);
// Rebuilds the value of `base` from the rows of its subtree.
Json BuildValue(const std::string& base, const std::vector<std::pair<std::string, std::string>>&
                                             rows /* path, scalar json or "" for objects */);

// Validates a value to be written at `path` and brings it to stored form: arrays become
// objects keyed by index, null children and empty objects disappear. `int32Numbers` requires
// every number to be a whole number in the signed 32-bit range; texts are at most
// kMaxTextBytes. Throws ApiError.
Json NormalizeValue(const Json& value, std::size_t depth, bool int32Numbers);
// The nodes `value` at `depth` makes when stored (itself, and every object and scalar below
// it), counted only until they pass `limit`, so that a huge value costs no more than the limit.
std::size_t CountNodes(const Json& value, std::size_t limit, std::size_t depth);
// Bounds of JSON text: the longest a byte of a text or key becomes (\u00XX), and beyond the
// longest number dumped (a double or a 64-bit integer).
constexpr std::size_t kLongestEscape = 6;
constexpr std::size_t kLongestNumber = 32;
// At least the length of `value.dump()`, found without writing it: every byte of a text or key
// counted as the longest escape it may take.
std::size_t JsonSizeBound(const Json& value);

}  // namespace tf::cloud
