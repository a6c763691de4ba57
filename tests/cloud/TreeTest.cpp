/*
 * Exercises the JSON tree under /v1/tree through HTTP: merging and replacing writes, deletion, key
 * and value checks, ordered reads and persistence. The fixture signs up one player, and its two
 * helpers work on paths relative to that player's node, with the player's access token. Most tests
 * write, then read the node back and compare whole JSON values, so a refused write that left
 * something behind shows up too. Error codes tell the refusals apart: 2 for text that is no JSON,
 * 7 for size, 9 for keys and depth, 10 for values.
 */
#include <random>

#include "CloudHarness.h"
#include "platform/services/CloudDatabase.h"

namespace tf::cloud::test {
namespace {

// A signed-in e-mail player and the URL of the own node.
class TreeTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    me_ = SignUp("tree@example.com");
    node_ = "/v1/tree/Users/" + me_.userId;
  }
  // Gives the "value" member of the answer. A node that does not exist is still a 200 with a null
  // value, which is how the tests see that something is gone.
  Json Read(const std::string& rel = "") {
    auto r = Send("GET", node_ + rel, "", me_.access);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["value"];
  }
  // The reply is not checked here. Callers that ignore it depend on a later Read to notice a
  // failed write.
  Reply Write(const std::string& method, const std::string& rel, const std::string& body) {
    return Send(method, node_ + rel, body, me_.access);
  }
  Account me_;
  std::string node_;
};

TEST_F(TreeTest, UpdateWritesTheNamedChildrenAndLeavesTheOthers) {
  ASSERT_EQ(Write("PATCH", "", R"({"UserName":"Tree","Level":3,"TotalCoins":10})").status, 200);
  ASSERT_EQ(Write("PATCH", "", R"({"TotalCoins":25,"Streak":2})").status, 200);
  EXPECT_EQ(Read(), Json::parse(R"({"UserName":"Tree","Level":3,"TotalCoins":25,"Streak":2})"));
  // An empty update succeeds and removes nothing, unlike a PUT of {} which clears the node.
  ASSERT_EQ(Write("PATCH", "", "{}").status, 200);
  EXPECT_EQ(Read()["Level"], 3);
}

TEST_F(TreeTest, NumbersStayNumbersAndTextsStayTexts) {
  Write("PATCH", "", R"({"A":7,"B":"7","C":-2147483648,"D":true,"E":0})");
  auto v = Read();
  EXPECT_TRUE(v["A"].is_number_integer());
  EXPECT_TRUE(v["B"].is_string());
  EXPECT_EQ(v["C"], -2147483648LL);
  EXPECT_EQ(v["D"], true);
  EXPECT_EQ(Read("/A"), 7);
  // Compares the raw text, so a number sent in quotes or an extra member would fail even where
  // parsed values look alike.
  EXPECT_EQ(Send("GET", node_ + "/A", "", me_.access).body, R"({"value":7})");
}

TEST_F(TreeTest, SetReplacesRemoveDeletesAndEmptyNodesVanish) {
  Write("PUT", "", R"({"Bag":{"a":1,"b":{"c":2}},"Keep":1})");
  ASSERT_EQ(Write("PUT", "/Bag/b", R"({"d":3})").status, 200);
  EXPECT_EQ(Read("/Bag"), Json::parse(R"({"a":1,"b":{"d":3}})"));
  ASSERT_EQ(Write("PUT", "/Bag/a/deeper", "5").status, 200);  // a scalar becomes an object
  EXPECT_EQ(Read("/Bag/a"), Json::parse(R"({"deeper":5})"));
  // Removing the last child takes the parent along: without "deeper", "a" is gone. Writing null to
  // "d" below acts as a delete and empties "b" the same way, so Bag itself vanishes.
  Write("DELETE", "/Bag/a/deeper", "");
  Write("PUT", "/Bag/b/d", "null");
  EXPECT_TRUE(Read("/Bag").is_null());  // nothing left under it
  EXPECT_EQ(Read(), Json::parse(R"({"Keep":1})"));
  // An array is stored as an object keyed by index. The null at index 2 leaves a gap and does not
  // move the 6, which stays under "3".
  Write("PUT", "/List", "[4,5,null,6]");
  EXPECT_EQ(Read("/List"), Json::parse(R"({"0":4,"1":5,"3":6})"));
  Write("PUT", "", "{}");
  EXPECT_TRUE(Read().is_null());
}

TEST_F(TreeTest, KeysAreEscapedInTheUrl) {
  // %C3%A9 is é in UTF-8 and %20 a space; the key is stored decoded, as the read shows.
  ASSERT_EQ(Write("PUT", "/caf%C3%A9%20bar", "1").status, 200);
  EXPECT_EQ(Read()["café bar"], 1);
}

TEST_F(TreeTest, InvalidKeysAndPathsChangeNothing) {
  Write("PUT", "/Keep", "1");
  // Forbidden characters both plain and escaped, control characters, an empty key (//x), a UTF-8
  // lead byte with nothing after it (%C3) and broken escapes (%zz, %4).
  const char* badPaths[] = {"/a.b",  "/a$",   "/a%23", "/a%5B", "/a%5D", "/a%2Fb", "/a%00",
                            "/a%1F", "/a%7F", "//x",   "/%C3",  "/%zz",  "/%4"};
  for (auto* p : badPaths) {
    auto r = Write("PUT", p, "1");
    EXPECT_EQ(r.status, 400) << p;
    EXPECT_EQ(r.Code(), 9) << p;
  }
  // The limit on a key's length lies between these two: 257 bytes are refused, 256 are stored.
  EXPECT_EQ(Write("PUT", "/" + std::string(257, 'k'), "1").Code(), 9);
  EXPECT_EQ(Write("PUT", "/" + std::string(256, 'k'), "1").status, 200);
  std::string deep;
  for (int i = 0; i < 31; ++i) deep += "/d";
  EXPECT_EQ(Write("PUT", deep, "1").Code(), 9);  // 33 keys with "Users/<id>"
  // Keys inside the body are checked at depth too. In the last body "ok" is a valid key, yet
  // nothing of it may be stored, as the final read proves.
  const char* badBodies[] = {R"({"a.b":1})", R"({"x":{"y/z":1}})", R"({"":1})",
                             R"({"ok":{"$":1}})"};
  for (auto* b : badBodies) EXPECT_EQ(Write("PATCH", "", b).Code(), 9) << b;
  EXPECT_EQ(Read(), Json::parse(R"({"Keep":1,")" + std::string(256, 'k') + R"(":1})"));
}

// A key that is not well-formed UTF-8 could be stored but never read back as JSON.
TEST_F(TreeTest, KeysThatAreNotWellFormedUtf8AreRefused) {
  Write("PUT", "/Keep", "1");
  const char* badKeys[] = {"/%C0%AF",        // overlong "/"
                           "/%C1%BF",        // overlong, C1 lead
                           "/%E0%80%AF",     // overlong in three bytes
                           "/%F0%80%80%AF",  // overlong in four bytes
                           "/%ED%A0%80",     // surrogate U+D800
                           "/%ED%BF%BF",     // surrogate U+DFFF
                           "/%F4%90%80%80",  // U+110000
                           "/%F5%80%80%80",  // F5 lead byte
                           "/%FF",           // never in UTF-8
                           "/a%80",          // lone continuation byte
                           "/%E2%82",        // cut short
                           "/%F0%9F%98"};    // cut short, four bytes
  for (auto* p : badKeys) {
    auto r = Write("PUT", p, "1");
    EXPECT_EQ(r.status, 400) << p;
    EXPECT_EQ(r.Code(), 9) << p;
    // Reading with such a key is refused just like writing, and not answered with a null value.
    EXPECT_EQ(Send("GET", node_ + p, "", me_.access).Code(), 9) << p;
  }
  EXPECT_EQ(Read(), Json::parse(R"({"Keep":1})"));
  // The edges of what is allowed.
  const char* goodKeys[] = {"/%C2%80",    "/%DF%BF",    "/%E0%A0%80",    "/%ED%9F%BF",
                            "/%EE%80%80", "/%EF%BF%BF", "/%F0%90%80%80", "/%F4%8F%BF%BF"};
  for (auto* p : goodKeys) EXPECT_EQ(Write("PUT", p, "1").status, 200) << p;
  EXPECT_EQ(Read().size(), 1u + std::size(goodKeys));
}

TEST_F(TreeTest, NumbersOutsideTheSigned32BitRangeAreRefused) {
  Write("PUT", "/N", "1");
  // One above the largest and one below the smallest 32-bit value, two floating-point forms, the
  // largest unsigned 64-bit value, and a nested 2^32, which would turn into 0 if it were cut to 32
  // bits.
  const char* bad[] = {"2147483648", "-2147483649",          "1e10",
                       "1.5",        "18446744073709551615", R"({"x":4294967296})"};
  for (auto* b : bad) {
    auto r = Write("PUT", "/N", b);
    EXPECT_EQ(r.status, 400) << b;
    EXPECT_EQ(r.Code(), 10) << b;
  }
  // N alone would be valid; M is one too large, and N must keep its old 1.
  EXPECT_EQ(Write("PATCH", "", R"({"N":5,"M":2147483648})").Code(), 10);
  EXPECT_EQ(Read(), Json::parse(R"({"N":1})"));  // the whole update was refused
  EXPECT_EQ(Write("PUT", "/N", "2147483647").status, 200);
}

TEST_F(TreeTest, MalformedBodiesAreRefusedAndTheServiceKeepsServing) {
  Write("PUT", "/Keep", "1");
  for (const char* b : {"{", "", "nul", R"({"a":1,})", "[1"}) {
    auto r = Write("PATCH", "", b);
    EXPECT_EQ(r.status, 400) << b;
    EXPECT_EQ(r.Code(), 2) << b;
  }
  // This is well-formed JSON of the wrong shape, hence code 10 where the broken texts above give
  // 2.
  EXPECT_EQ(Write("PATCH", "", "[1,2]").Code(), 10);  // an update needs an object
  // Nesting far deeper than a path may go.
  auto deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(Write("PUT", "/Deep", deep).Code(), 9);
  auto deepObject = std::string();
  // Builds {"k":{"k":...1}} with 40 levels, a modest depth that is still more than a path may
  // have.
  for (int i = 0; i < 40; ++i) deepObject += "{\"k\":";
  deepObject += "1" + std::string(40, '}');
  EXPECT_EQ(Write("PATCH", "", deepObject).Code(), 9);
  EXPECT_EQ(Read(), Json::parse(R"({"Keep":1})"));
}

TEST_F(TreeTest, OversizedBodiesAreRefused) {
  // 2 << 20 is 2097152 characters, and the quotes add two more.
  auto r = Write("PUT", "/Big", "\"" + std::string(2 << 20, 'x') + "\"");
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.Code(), 7);
  EXPECT_TRUE(Read().is_null());
  EXPECT_EQ(Write("PUT", "/Small", "\"" + std::string(1000, 'x') + "\"").status, 200);
}

TEST_F(TreeTest, OrderedReadFollowsTreeDatabaseOrdering) {
  // Children without "v" come first (-4, 0, none), then false, true, numbers, texts and objects.
  // Among the four with v = 3 the key decides: integer keys by their value, 9 before 10, then the
  // textual "a" and "n1".
  auto w = Write("PUT", "/Items", R"({
    "n1":{"v":3}, "n2":{"v":-2}, "t1":{"v":"b"}, "t2":{"v":"a"}, "f":{"v":false},
    "tr":{"v":true}, "o":{"v":{"x":1}}, "none":{"w":1}, "10":{"v":3}, "9":{"v":3},
    "-4":{"w":2}, "a":{"v":3}, "0":{"w":0}})");
  ASSERT_EQ(w.status, 200) << w.body;
  auto r = Send("GET", node_ + "/Items?orderBy=v", "", me_.access);
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> expected = {"-4", "0", "none", "f",  "tr", "n2", "9",
                                       "10", "a", "n1",   "t2", "t1", "o"};
  EXPECT_EQ(r.json["order"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(r.json["order"].get<std::vector<std::string>>(), OrderChildrenBy(r.json["value"], "v"));
}

TEST_F(TreeTest, OrderedReadMatchesTheClientOrderingOnRandomTrees) {
  // The fixed seed gives the same trees on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    Json items = Json::object();
    for (int i = 0; i < 60; ++i) {
      Json child = {{"k", i}};
      // Covers the kinds the ordering tells apart: no value, integers from -2 to 2 that often tie,
      // single letters a to c, booleans, objects, and integers up to 999.
      switch (rng() % 6) {
        case 0:
          break;
        case 1:
          child["s"] = static_cast<int>(rng() % 5) - 2;
          break;
        case 2:
          child["s"] = std::string(1, static_cast<char>('a' + rng() % 3));
          break;
        case 3:
          child["s"] = (rng() % 2) == 0;
          break;
        case 4:
          child["s"] = {{"z", 1}};
          break;
        default:
          child["s"] = static_cast<int>(rng() % 1000);
          break;
      }
      // About a third of the keys are integers from -10 to 39, the rest k0 to k99. A key drawn
      // twice replaces the earlier child, so a round may hold fewer than 60.
      std::string key = rng() % 3 == 0 ? std::to_string(static_cast<int>(rng() % 50) - 10)
                                       : "k" + std::to_string(rng() % 100);
      items[key] = child;
    }
    ASSERT_EQ(Write("PUT", "/Items", items.dump()).status, 200);
    auto r = Send("GET", node_ + "/Items?orderBy=s", "", me_.access);
    EXPECT_EQ(r.json["value"], items);
    EXPECT_EQ(r.json["order"].get<std::vector<std::string>>(), OrderChildrenBy(items, "s"))
        << "round " << round;
  }
}

TEST_F(TreeTest, RewritingARecordChangesExactlyTheValuesThatDiffer) {
  // Unchanged rows are skipped on write: a value that differs only in its type must not be.
  const std::string first = R"({"n":7,"t":"7","b":true,"one":1,"s":"x","o":{"v":2},"keep":5})";
  ASSERT_EQ(Write("PATCH", "", first).status, 200);
  // The same body again: nothing differs, and the content must come out as it was.
  ASSERT_EQ(Write("PATCH", "", first).status, 200);
  EXPECT_EQ(Read(), Json::parse(first));
  // n, t, b and one change type while looking alike (7 to "7", true to 1), s changes its text, and
  // o and keep stay equal.
  const std::string second = R"({"n":"7","t":7,"b":1,"one":true,"s":"y","o":{"v":2},"keep":5})";
  ASSERT_EQ(Write("PATCH", "", second).status, 200);
  EXPECT_EQ(Read(), Json::parse(second));
  Write("PUT", "/Board", R"({"a":{"s":1},"b":{"s":2},"c":{"s":3}})");
  Write("PATCH", "/Board/a", R"({"s":9})");
  // b is rewritten with the value it has and a moves from 1 to 9, so the order by s becomes b (2),
  // c (3), a (9).
  Write("PATCH", "/Board/b", R"({"s":2})");
  auto r = Send("GET", node_ + "/Board?orderBy=s", "", me_.access);
  EXPECT_EQ(r.json["order"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(TreeTest, WritesOfManyShapesStayCorrect) {
  // Every child count is a statement of its own shape: more of them than the storages keep
  // prepared, so the cache is emptied and refilled along the way.
  Json all = Json::object();
  // Round n writes c0 to c(n-1), overwriting all children of the rounds before. So the last
  // round's object is the whole node, and c0 ends as 300 * 1000 + 0.
  for (int n = 1; n <= 300; ++n) {
    Json children = Json::object();
    for (int k = 0; k < n; ++k) children["c" + std::to_string(k)] = n * 1000 + k;
    ASSERT_EQ(Write("PATCH", "/Shapes", children.dump()).status, 200) << n;
    all = children;
  }
  EXPECT_EQ(Read("/Shapes"), all);
  EXPECT_EQ(Read("/Shapes/c0"), 300000);
}

TEST_F(TreeTest, DataSurvivesARestart) {
  Write("PATCH", "", R"({"UserName":"Persist","Level":4})");
  // The read afterwards uses the access token from before the restart, so the session has to
  // survive as well as the data.
  RestartServer();
  EXPECT_EQ(Read(), Json::parse(R"({"UserName":"Persist","Level":4})"));
}

}  // namespace
}  // namespace tf::cloud::test
