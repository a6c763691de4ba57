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
  // Statements of the test itself, on names made above.
  int Admin(const std::string& sql) {
    PGconn* c = PQconnectdb((base_ + "/postgres").c_str());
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
