// Database snapshots share one tree between copies and children: what is taken from a snapshot
// stays valid after the snapshot is gone, and ordered children keep the query's order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/services/CloudDatabase.h"

namespace tf {
namespace {

// By key the records run a, b, c; by ascending Score they run c, a, b (-3, 5, 900). The two orders
// differ, so a test can tell which one it got.
Json Board() {
  return Json::parse(R"({"a": {"UserName": "Ann", "Score": 5},
                         "b": {"UserName": "Bob", "Score": 900},
                         "c": {"UserName": "Cy", "Score": -3}})");
}

std::vector<std::string> KeysOf(const std::vector<DataSnapshot>& children) {
  std::vector<std::string> keys;
  for (auto& c : children) keys.push_back(c.Key());
  return keys;
}

TEST(DataSnapshot, WhatIsTakenFromASnapshotOutlivesIt) {
  const std::vector<std::string> order{"c", "a", "b"};
  // Each of these is the only thing left holding the tree when it is looked at.
  DataSnapshot bobName;
  {
    // The parent is a temporary that ends with this statement, and `bob` ends with the block.
    // After that only bobName keeps the tree alive.
    DataSnapshot bob = DataSnapshot("Users", Board(), order).Child("b");
    bobName = bob.Child("UserName");
    EXPECT_EQ(bob.Child("Score").ValueText(), "900");
  }
  EXPECT_EQ(bobName.ValueText(), "Bob");

  // The snapshot that produced the children is gone after this line, so the vector's elements must
  // hold the tree themselves.
  std::vector<DataSnapshot> children = DataSnapshot("Users", Board(), order).Children();
  ASSERT_EQ(KeysOf(children), order);
  EXPECT_EQ(children[0].Child("UserName").ValueText(), "Cy");
  children.clear();

  // An optional lets the test destroy the original at a chosen moment, while the copy is still in
  // scope.
  std::optional<DataSnapshot> board(std::in_place, "Users", Board(), order);
  DataSnapshot copy = *board;
  board.reset();
  // The copy has to carry the query's order as well as the tree; by key this would be a, b, c.
  EXPECT_EQ(KeysOf(copy.Children()), order);
  EXPECT_EQ(copy.Value(), Board());
}

// A non-empty order both sorts and selects: with x, b, y only b comes out, because x and y are not
// in the value and a and c are not in the order. An empty order counts as no order at all.
TEST(DataSnapshot, ChildrenComeInTheQueryOrderOrByKey) {
  struct Case {
    const char* what;
    Json value;
    std::optional<std::vector<std::string>> order;
    std::vector<std::string> children;
  } cases[] = {
      {"unordered: by key", Board(), std::nullopt, {"a", "b", "c"}},
      {"ordered", Board(), std::vector<std::string>{"b", "c", "a"}, {"b", "c", "a"}},
      {"keys the value lacks are left out",
       Board(),
       std::vector<std::string>{"x", "b", "y"},
       {"b"}},
      {"an empty order: by key", Board(), std::vector<std::string>{}, {"a", "b", "c"}},
      {"a scalar has none", Json(7), std::vector<std::string>{"a"}, {}},
      {"absent has none", Json(), std::nullopt, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each constructor is used in turn, so "no order given" and "an empty order given" are tested
    // as separate inputs.
    DataSnapshot s =
        c.order ? DataSnapshot("Users", c.value, *c.order) : DataSnapshot("Users", c.value);
    EXPECT_EQ(KeysOf(s.Children()), c.children);
    // Looks each value up by the child's own key, which would catch keys that were reordered
    // without their values.
    for (auto& child : s.Children()) EXPECT_EQ(child.Value(), c.value[child.Key()]);
  }
}

TEST(DataSnapshot, AnAbsentChildIsNull) {
  DataSnapshot s("Users", Board());
  // Asking for an absent child still gives a snapshot that knows the key it was asked for.
  DataSnapshot missing = s.Child("zz");
  EXPECT_EQ(missing.Key(), "zz");
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.ValueText(), "");
  // "Ann" is a string with nothing below it, so going deeper gives an absent snapshot and not an
  // error.
  EXPECT_FALSE(s.Child("a").Child("UserName").Child("deeper").Exists());
  EXPECT_FALSE(DataSnapshot().Exists());
  EXPECT_TRUE(DataSnapshot().Children().empty());
}

// The integers reach both ends of the 64-bit range. The lowest is written as a subtraction because
// 9223372036854775808 does not fit a long long before the minus applies; the highest fits only an
// unsigned type.
TEST(DataSnapshot, ValueTextWritesNumbersInDecimal) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {"Ann", "Ann"},
      {0, "0"},
      {-5, "-5"},
      {2147483647, "2147483647"},
      {-9223372036854775807LL - 1, "-9223372036854775808"},
      {18446744073709551615ULL, "18446744073709551615"},
      {1.5, "1.5"},
      {true, "true"},
      {Json(), ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(DataSnapshot("k", c.value).ValueText(), c.text);
  }
}

}  // namespace
}  // namespace tf
