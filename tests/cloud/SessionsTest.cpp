/*
 * Exercises session tokens and guest sign-in over HTTP: rotation, reuse, expiry and restart for
 * the tokens, and for guests the tie between a device id, its secret, its account and its tree
 * node. Access tokens are tried on /v1/account or a tree path, refresh tokens on
 * /v1/sessions/refresh. Expiry is reached by moving now_. The last test signs one device in from
 * many threads at once to show that they end up with a single account.
 */
#include <thread>

#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

class SessionsTest : public CloudTest {};

TEST_F(SessionsTest, RefreshRotatesTheTokens) {
  auto a = SignUp("kim@example.com");
  auto r = Post("/v1/sessions/refresh", {{"refreshToken", a.refresh}});
  ASSERT_EQ(r.status, 200) << r.body;
  std::string access = r.json["session"]["accessToken"],
              refresh = r.json["session"]["refreshToken"];
  EXPECT_NE(access, a.access);
  EXPECT_NE(refresh, a.refresh);
  EXPECT_EQ(Send("GET", "/v1/account", "", access).status, 200);
  // The new refresh token must be usable in turn, or a client could renew its session only once.
  EXPECT_EQ(Post("/v1/sessions/refresh", {{"refreshToken", refresh}}).status, 200);
}

TEST_F(SessionsTest, AReusedRefreshTokenRevokesItsFamily) {
  auto a = SignUp("lee@example.com");
  // A second sign-in to the same account starts a family of its own, to show later that revoking
  // does not spread to it.
  auto other = Tokens(
      Post("/v1/sessions/password", {{"email", "lee@example.com"}, {"password", "hunter22"}}));
  auto r = Post("/v1/sessions/refresh", {{"refreshToken", a.refresh}});
  std::string access = r.json["session"]["accessToken"],
              refresh = r.json["session"]["refreshToken"];
  // The first use above was regular and replaced the token. Presenting it again means two parties
  // hold it, and as the service cannot tell which is the rightful one, it ends the family.
  auto reuse = Post("/v1/sessions/refresh", {{"refreshToken", a.refresh}});
  EXPECT_EQ(reuse.status, 401);
  EXPECT_EQ(reuse.Code(), 3);
  // Everything descended from that sign-in is gone; the other sign-in lives on.
  EXPECT_EQ(Send("GET", "/v1/account", "", access).status, 401);
  // This token was never used; it is refused only because its family was revoked.
  EXPECT_EQ(Post("/v1/sessions/refresh", {{"refreshToken", refresh}}).status, 401);
  EXPECT_EQ(Send("GET", "/v1/account", "", other.access).status, 200);
}

TEST_F(SessionsTest, TokensExpire) {
  auto a = SignUp("max@example.com");
  // Exactly the lifetime, not a second more: a token is already expired at its last second. The
  // refresh token still works at this time.
  now_ += 3600;
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).Code(), 3);
  auto r = Post("/v1/sessions/refresh", {{"refreshToken", a.refresh}});
  ASSERT_EQ(r.status, 200);
  // Counted from the refresh just made, since the new refresh token has a lifetime of its own of
  // 30 days.
  now_ += 30 * 24 * 3600;
  EXPECT_EQ(
      Post("/v1/sessions/refresh", {{"refreshToken", r.json["session"]["refreshToken"]}}).status,
      401);
}

TEST_F(SessionsTest, UnknownAndMisplacedTokensAreRefused) {
  auto a = SignUp("ned@example.com");
  struct Case {
    std::string header;
  };
  // The refresh token is a genuine one in the wrong place. It gets the same answer as nonsense,
  // and the check after the loop tries the opposite mix-up.
  for (const std::string& token :
       {std::string("nonsense"), a.refresh, std::string(300, 'a'), std::string()}) {
    auto r = Send("GET", "/v1/account", "", token);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Code(), 3);
  }
  // An access token is no refresh token.
  EXPECT_EQ(Post("/v1/sessions/refresh", {{"refreshToken", a.access}}).status, 401);
}

TEST_F(SessionsTest, SessionsSurviveARestartOfTheService) {
  auto a = SignUp("ola@example.com");
  // The token was issued before the restart, so sessions have to be kept in the database and not
  // just in the process.
  RestartServer();
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).status, 200);
}

class GuestTest : public CloudTest {
 protected:
  void Configure(Config& c) override { c.threads = 8; }  // sign-ins side by side
};

TEST_F(GuestTest, TheFirstSignInRegistersTheDeviceSecret) {
  auto first = Guest("device-1", "secret-aaaaaaaaaaaaaaaa");
  ASSERT_FALSE(first.access.empty());
  auto me = Send("GET", "/v1/account", "", first.access);
  EXPECT_EQ(me.json["user"]["isAnonymous"], true);
  // The same id and secret lead back to the same account, while another secret for that id is
  // refused below with code 4.
  auto again = Guest("device-1", "secret-aaaaaaaaaaaaaaaa");
  EXPECT_EQ(again.userId, first.userId);
  auto thief = Post("/v1/sessions/anonymous",
                    {{"deviceId", "device-1"}, {"deviceSecret", "secret-bbbbbbbbbbbbbbbb"}});
  EXPECT_EQ(thief.status, 401);
  EXPECT_EQ(thief.Code(), 4);
}

TEST_F(GuestTest, TheGuestOwnsTheDeviceNodeOnly) {
  auto g = Guest("device-2");
  auto other = Guest("device-3");
  EXPECT_EQ(Send("PATCH", "/v1/tree/Users/device-2", R"({"UserName":"Guest","TotalScoreEasy":5})",
                 g.access)
                .status,
            200);
  EXPECT_EQ(Send("GET", "/v1/tree/Users/device-2", "", g.access).json["value"]["TotalScoreEasy"],
            5);
  EXPECT_EQ(Send("PATCH", "/v1/tree/Users/device-3", R"({"UserName":"x"})", g.access).status, 403);
  // A guest's node is named by the device id, so even the guest's own user id is a foreign path
  // and gives 403.
  EXPECT_EQ(Send("PATCH", "/v1/tree/Users/" + g.userId, R"({"UserName":"x"})", g.access).status,
            403);
  // Still null: the refused PATCH to this node wrote nothing.
  EXPECT_EQ(Send("GET", "/v1/tree/Users/device-3", "", other.access).json["value"], nullptr);
}

TEST_F(GuestTest, ANewAnonymousAccountAfterDeletionKeepsTheDeviceNode) {
  auto g = Guest("device-4");
  Send("PUT", "/v1/tree/Users/device-4/UserName", "\"Keep\"", g.access);
  // Deletes the account but not the node, which belongs to the device; the next account on the
  // device finds UserName still there.
  ASSERT_EQ(Send("DELETE", "/v1/account", "", g.access).status, 200);
  auto next = Guest("device-4");
  EXPECT_NE(next.userId, g.userId);
  EXPECT_EQ(Send("GET", "/v1/tree/Users/device-4/UserName", "", next.access).json["value"], "Keep");
  // Guest has signed the device in again by now, so a different secret meets a registered one and
  // is refused.
  EXPECT_EQ(Post("/v1/sessions/anonymous",
                 {{"deviceId", "device-4"}, {"deviceSecret", "another-secret-0000"}})
                .Code(),
            4);
}

TEST_F(GuestTest, ADeviceCannotTakeTheNameOfAnAccount) {
  auto a = SignUp("pia@example.com");
  auto r = Post("/v1/sessions/anonymous",
                {{"deviceId", a.userId}, {"deviceSecret", "secret-0123456789abcdef"}});
  EXPECT_EQ(r.Code(), 4);
}

TEST_F(GuestTest, BadDeviceCredentialsAreRefused) {
  struct Case {
    std::string id, secret;
  };
  // Each row spoils one field and keeps the other good, so the refusal can be traced to that
  // field. The long ones show that 129 characters are too many for an id and 257 for a secret.
  const Case cases[] = {{"", "secret-0123456789abcdef"},
                        {"dev.ice", "secret-0123456789abcdef"},
                        {"dev/ice", "secret-0123456789abcdef"},
                        {std::string(129, 'd'), "secret-0123456789abcdef"},
                        {"device-5", "short"},
                        {"device-5", std::string(257, 's')}};
  for (auto& c : cases) {
    auto r = Post("/v1/sessions/anonymous", {{"deviceId", c.id}, {"deviceSecret", c.secret}});
    EXPECT_EQ(r.status, 400) << c.id << " " << c.secret;
    EXPECT_EQ(r.Code(), 10);
  }
}

// First sign-ins of one device that arrive together share one account; none of them gets a
// sibling whose token would outlive the device's account.
TEST_F(GuestTest, ConcurrentFirstSignInsOfADeviceMakeOneAccount) {
  // Eight sign-ins match the eight server threads, so they can all run together. Six fresh devices
  // repeat the race, as one try might happen to run in order.
  constexpr int kDevices = 6, kAtOnce = 8;
  for (int d = 0; d < kDevices; ++d) {
    const std::string device = "race-" + std::to_string(d);
    std::vector<Account> got(kAtOnce);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of a vector sized beforehand, so no lock is needed; the
    // slots are read after the joins.
    for (int i = 0; i < kAtOnce; ++i) threads.emplace_back([&, i] { got[i] = Guest(device); });
    for (auto& t : threads) t.join();
    std::set<std::string> ids;
    for (auto& a : got) ids.insert(a.userId);
    EXPECT_EQ(ids.size(), 1u) << device;
    ASSERT_EQ(Send("DELETE", "/v1/account", "", got[0].access).status, 200);
    // The account was deleted through the first token only. All eight must now fail, as a token
    // that still worked would belong to a second account.
    for (auto& a : got)
      EXPECT_EQ(Send("PUT", "/v1/tree/Users/" + device + "/UserName", "\"x\"", a.access).status,
                401)
          << device;
  }
}

}  // namespace
}  // namespace tf::cloud::test
