#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "cloud/storage/Storage.h"

namespace tf::cloud::test {
namespace {

// The PostgreSQL storage on a database of its own (TILEFALL_CLOUD_TEST_PG), with a second
// connection of the test's own to act on the server behind the storage's back.
class PgStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pg = std::getenv("TILEFALL_CLOUD_TEST_PG");
    if (!pg || !*pg) GTEST_SKIP() << "no PostgreSQL cluster given";
    base_ = pg;
    name_ = "tf_pg_storage_test_" + std::to_string(::getpid());
    Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    Admin("CREATE DATABASE " + name_);
    storage_ = OpenPgStorage(base_ + "/" + name_);
  }
  void TearDown() override {
    storage_.reset();
    if (!name_.empty()) Admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  // Statements of the test itself, on names made above (in the storage's database: `own`).
  int Admin(const std::string& sql, bool own = false) {
    PGconn* c = PQconnectdb((base_ + "/" + (own ? name_ : std::string("postgres"))).c_str());
    EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    auto status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(c);
    int rows = PQntuples(r);
    PQclear(r);
    PQfinish(c);
    return rows;
  }
  // Ends the storage's server sessions, as a restart of the server does.
  int DropConnections() {
    return Admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname='" + name_ +
                 "'");
  }

  std::string base_, name_;
  std::unique_ptr<Storage> storage_;
};

TEST_F(PgStorageTest, CallsAfterTheServerDroppedItsSessionsSucceed) {
  storage_->ApplyWrite({{{"Users/p/Level", 3}}});
  ASSERT_GE(DropConnections(), 1);
  // Reads, writes and account calls: each first statement meets a dead connection.
  EXPECT_EQ(storage_->ReadSubtree("Users/p").size(), 2u);
  ASSERT_GE(DropConnections(), 1);
  EXPECT_NO_THROW(storage_->ApplyWrite({{{"Users/p/Level", 4}}}));
  ASSERT_GE(DropConnections(), 1);
  EXPECT_FALSE(storage_->FindUserById("nobody"));
  auto rows = storage_->ReadSubtree("Users/p/Level");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, "4");
}

// A write's statement that fails after others of its transaction ran must leave the node as it
// was (nothing of the statements before it, no commit) and the connection usable, its lock
// released.
TEST_F(PgStorageTest, AWriteWhoseStatementFailsLeavesTheNodeAsItWas) {
  storage_->ApplyWrite({{{"Users/p", Json::parse(R"({"Level":3,"Old":{"x":1}})")}}});
  Admin(
      "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.name = "
      "'Refused' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$; CREATE TRIGGER "
      "refuse BEFORE INSERT OR UPDATE ON nodes FOR EACH ROW EXECUTE FUNCTION refuse()",
      true);
  const auto before = storage_->ReadSubtree("Users/p");
  ASSERT_EQ(before.size(), 4u);  // the node, Level, Old, Old/x
  for (int i = 0; i < 3; ++i)    // each failure gives its connection back to the pool
    EXPECT_ANY_THROW(storage_->ApplyWrite(
        {{{"Users/p", Json::parse(R"({"Level":4,"Old":{"y":2},"Refused":1})")}}}));
  EXPECT_EQ(storage_->ReadSubtree("Users/p"), before);
  storage_->ApplyWrite({{{"Users/p/Level", 5}}});
  EXPECT_EQ(storage_->ReadSubtree("Users/p/Level").at(0).second, "5");
}

// The session and its user in one read: each of the three outcomes.
TEST_F(PgStorageTest, SessionAndUserAreFoundTogether) {
  ASSERT_TRUE(storage_->InsertUser({"u1", "a@b.c", "a@b.c", "hash", true, false, "", 7}));
  storage_->InsertSession({"t1", "u1", "f1", SessionKind::Access, 99, false});
  storage_->InsertSession({"t2", "gone", "f2", SessionKind::Refresh, 98, true});
  EXPECT_FALSE(storage_->FindSessionUser("nothing"));
  auto found = storage_->FindSessionUser("t1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->session.userId, "u1");
  EXPECT_EQ(found->session.family, "f1");
  EXPECT_EQ(found->session.kind, SessionKind::Access);
  EXPECT_EQ(found->session.expires, 99);
  EXPECT_FALSE(found->session.used);
  ASSERT_TRUE(found->user);
  EXPECT_EQ(found->user->email, "a@b.c");
  EXPECT_EQ(found->user->emailKey, "a@b.c");
  EXPECT_TRUE(found->user->verified);
  EXPECT_EQ(found->user->created, 7);
  auto orphan = storage_->FindSessionUser("t2");
  ASSERT_TRUE(orphan);
  EXPECT_EQ(orphan->session.kind, SessionKind::Refresh);
  EXPECT_TRUE(orphan->session.used);
  EXPECT_FALSE(orphan->user);
}

// Statements are prepared per connection and kept: their number must not follow the shapes of
// the writes, or the server's memory grows with every new size.
TEST_F(PgStorageTest, WritesOfEverySizeKeepAFewPreparedStatements) {
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    Json node = Json::object();
    const int children = 1 + static_cast<int>(random() % 400);
    for (int k = 0; k < children; ++k) node["k" + std::to_string(k)] = k;
    TreeWrite w;
    w.sets.emplace_back("Users/p" + std::to_string(i % 7), node);
    if (i % 3 == 0) w.sets.emplace_back("Users/q" + std::to_string(i % 5), nullptr);
    if (i % 4 == 0) w.sets.emplace_back("Users/r/" + std::to_string(i) + "/x", Json(i));
    storage_->ApplyWrite(w);
  }
  EXPECT_LE(storage_->MostPreparedStatements(), 16u);
  // The writes did what they say.
  EXPECT_EQ(storage_->ReadSubtree("Users/r/296/x").at(0).second, "296");
}

TEST_F(PgStorageTest, ValuesWithQuotesBackslashesAndBracesArriveAsWritten) {
  const std::string texts[] = {R"(a"b)", R"(back\slash)", "{brace}", "NULL",    "",
                               "com,ma", "\xE2\x82\xAC",  R"(\"")",  R"(end\)", R"("")"};
  Json node = Json::object();
  for (std::size_t i = 0; i < std::size(texts); ++i) node["t" + std::to_string(i)] = texts[i];
  storage_->ApplyWrite({{{"Users/p", node}}});
  auto rows = storage_->ReadSubtree("Users/p");
  ASSERT_EQ(rows.size(), 1 + std::size(texts));
  for (std::size_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(rows[1 + i].second, Json(texts[i]).dump()) << texts[i];
}

}  // namespace
}  // namespace tf::cloud::test
