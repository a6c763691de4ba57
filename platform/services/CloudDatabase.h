#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/task/Future.h"

namespace tf {

// An immutable copy of a node read from the database. Copies, children and children's
// children share one tree, so that a read of every player can be passed on and taken apart
// into rows without copying it.
class DataSnapshot {
 public:
  DataSnapshot() = default;
  DataSnapshot(std::string key, Json value)
      : key_(std::move(key)),
        root_(std::make_shared<const Json>(std::move(value))),
        value_(root_.get()) {}
  // Children in the order the query asked for (see CloudDatabase::Get). The keys are looked
  // up here, once, so that a snapshot made off the main thread is ready to be taken apart.
  DataSnapshot(std::string key, Json value, const std::vector<std::string>& order);

  const std::string& Key() const { return key_; }
  bool Exists() const { return !value_->is_null(); }
  bool HasChild(const std::string& name) const {
    return value_->is_object() && value_->contains(name);
  }
  DataSnapshot Child(const std::string& name) const;
  std::vector<DataSnapshot> Children() const;
  const Json& Value() const { return *value_; }
  // The value's text: numbers in decimal, texts as they are.
  std::string ValueText() const;

 private:
  // A node inside a shared tree (absent: no tree, the null value).
  DataSnapshot(std::string key, std::shared_ptr<const Json> root, const Json* value)
      : key_(std::move(key)), root_(std::move(root)), value_(value) {}
  static const Json& Null();

  std::string key_;
  std::shared_ptr<const Json> root_;  // keeps value_ alive
  const Json* value_ = &Null();
  // The ordered children: their keys, and their values in *root_ (none: in key order). Kept
  // side by side so that listing them does not walk the tree.
  using Ordered = std::vector<std::pair<std::string, const Json*>>;
  std::shared_ptr<const Ordered> ordered_;
};

// A leaderboard page: of the children of a node ordered by a score child, those the game lists
// (LeaderboardScore), the best `limit` of them and the place of one.
struct LeaderboardRead {
  DataSnapshot top;  // the best listed children, in the ordered read's order (the best last)
  std::optional<DataSnapshot> own;  // the own child, when it is listed
  std::int64_t ownRank = 0;         // its place, 1 being the best; equal scores do not share one
};

// The score a leaderboard shows of a child: its score child's text as a signed 32-bit decimal
// integer, when the child also has a plain (scalar) "UserName"; none leaves the child out.
std::optional<std::int32_t> LeaderboardScore(const DataSnapshot& player,
                                             const std::string& scoreChild);
// The page of a whole ordered read (the children in the read's order).
LeaderboardRead LeaderboardOf(const DataSnapshot& ordered, const std::string& scoreChild,
                              std::size_t limit, const std::string& ownKey);

class CloudDatabase;

class DatabaseReference {
 public:
  DatabaseReference() = default;
  DatabaseReference(CloudDatabase* db, std::string path) : db_(db), path_(std::move(path)) {}

  DatabaseReference Child(const std::string& path) const {
    return {db_, path_.empty() ? path : path_ + "/" + path};
  }
  const std::string& Path() const { return path_; }
  explicit operator bool() const { return db_ != nullptr; }

  Future<DataSnapshot> GetValueAsync() const;
  Future<void> UpdateChildrenAsync(const std::map<std::string, Json>& children) const;
  Future<void> SetValueAsync(const Json& value) const;
  Future<void> RemoveValueAsync() const;
  // The leaderboard page of this node's children (CloudDatabase::GetLeaderboard).
  Future<LeaderboardRead> LeaderboardAsync(const std::string& scoreChild, std::size_t limit,
                                           const std::string& ownKey) const;

  // The children of this node ordered by one of their children.
  class Query {
   public:
    Future<DataSnapshot> GetValueAsync() const;
    CloudDatabase* db;
    std::string path, orderBy;
  };
  Query OrderByChild(const std::string& child) const { return {db_, path_, child}; }

 private:
  CloudDatabase* db_ = nullptr;
  std::string path_;
};

// The hosted JSON tree database. Operations complete later, on the main thread.
class CloudDatabase {
 public:
  virtual ~CloudDatabase() = default;
  DatabaseReference RootReference() { return {this, ""}; }

  // Reads a node; with `orderBy`, its children come in that child's order.
  virtual Future<DataSnapshot> Get(const std::string& path,
                                   const std::optional<std::string>& orderBy) = 0;
  // The leaderboard page of the children of `path` by `scoreChild`. Unless a database answers
  // it itself, the whole node is read and the page taken from it.
  virtual Future<LeaderboardRead> GetLeaderboard(const std::string& path,
                                                 const std::string& scoreChild, std::size_t limit,
                                                 const std::string& ownKey);
  virtual Future<void> Update(const std::string& path, const std::map<std::string, Json>& c) = 0;
  virtual Future<void> Set(const std::string& path, const Json& value) = 0;
  virtual Future<void> Remove(const std::string& path) = 0;
};

// The order of JSON tree databases: children lacking the ordering child first, then false,
// true, numbers ascending, texts, objects; ties by key, with 32-bit integer keys first and
// numerically.
std::vector<std::string> OrderChildrenBy(const Json& node, const std::string& child);

}  // namespace tf
