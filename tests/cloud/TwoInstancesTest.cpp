// Two tilefall-cloud processes on one database, the clients going to either: what one does, the
// other knows, because nothing of an account, a session or a limit is kept in a process.
#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

// Replaces the harness's server with two processes that share the database and the outbox folder.
// Requests follow port_, so a test picks the instance with On() before it sends; SetUp leaves
// port_ pointing at neither process.
class TwoInstancesTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    server_.reset();
    for (int i = 0; i < 2; ++i) {
      ports_[i] = processes_[i].Launch(dbUrl_, (dir_ / "outbox").string());
      ASSERT_NE(ports_[i], 0) << "instance " << i << " did not start";
    }
  }
  // The next requests go to instance i.
  void On(int i) { port_ = ports_[i]; }

  CloudProcess processes_[2];
  unsigned short ports_[2] = {};
};

TEST_F(TwoInstancesTest, SignUpOnOneVerifiesOnTheOther) {
  On(0);
  auto a = SignUp("two@example.com");
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  On(1);
  EXPECT_EQ(Send("GET", LastLink()).status, 200);
  On(0);
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).json["user"]["isEmailVerified"], true);
  On(1);
  // The address differs from the first in case alone, and the account was made on instance 0. Code
  // 8 shows that instance 1 finds it and ignores case.
  EXPECT_EQ(Post("/v1/accounts", {{"email", "TWO@example.com"}, {"password", "other-pass"}}).Code(),
            8);
}

TEST_F(TwoInstancesTest, ARefreshTokenSpentOnOneIsRefusedOnTheOtherAndRevokesTheLine) {
  On(0);
  auto a = SignUp("spent@example.com");
  auto r = Post("/v1/sessions/refresh", {{"refreshToken", a.refresh}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The token from the rightful refresh. It is kept to see whether misuse of the old refresh token
  // ends this newer session too.
  std::string access = r.json["session"]["accessToken"];
  On(1);
  auto reuse = Post("/v1/sessions/refresh", {{"refreshToken", a.refresh}});
  EXPECT_EQ(reuse.status, 401);
  EXPECT_EQ(reuse.Code(), 3);
  On(0);
  // This access token was not misused itself; it fails because the reuse on instance 1 revoked the
  // whole line.
  EXPECT_EQ(Send("GET", "/v1/account", "", access).status, 401);
}

TEST_F(TwoInstancesTest, FailedSignInsAreCountedAcrossBoth) {
  On(0);
  SignUp("count@example.com", "right-pass");
  // Five failures go to each instance. A count kept per process would stand at 5, not 10, and the
  // right password below would still be accepted.
  for (int i = 0; i < 10; ++i) {
    On(i % 2);
    EXPECT_EQ(Post("/v1/sessions/password", {{"email", "count@example.com"}, {"password", "wrong"}})
                  .Code(),
              12)
        << i;
  }
  for (int i = 0; i < 2; ++i) {
    On(i);
    EXPECT_EQ(
        Post("/v1/sessions/password", {{"email", "count@example.com"}, {"password", "right-pass"}})
            .Code(),
        17)
        << "instance " << i;
  }
}

TEST_F(TwoInstancesTest, TheLeaderboardOnEitherShowsTheWritesOfBoth) {
  for (int i = 0; i < 6; ++i) {
    On(i % 2);
    // Player i scores 10 * i, so the ascending order is the order of creation.
    auto g = Guest("two-device-" + std::to_string(i));
    ASSERT_EQ(Send("PATCH", "/v1/tree/Users/two-device-" + std::to_string(i),
                   Json{{"UserName", "P" + std::to_string(i)}, {"TotalScoreEasy", 10 * i}}.dump(),
                   g.access)
                  .status,
              200);
  }
  On(0);
  auto reader = Guest("two-reader");
  for (int i = 0; i < 2; ++i) {
    On(i);
    auto r = Send("GET", "/v1/tree/Users?orderBy=TotalScoreEasy", "", reader.access);
    ASSERT_EQ(r.status, 200) << r.body;
    // The reader has written nothing and therefore does not appear among the six.
    Json expected = Json::array();
    for (int k = 0; k < 6; ++k) expected.push_back("two-device-" + std::to_string(k));
    EXPECT_EQ(r.json["order"], expected) << "instance " << i;
    EXPECT_EQ(r.json["value"]["two-device-5"]["TotalScoreEasy"], 50);
  }
}

}  // namespace
}  // namespace tf::cloud::test
