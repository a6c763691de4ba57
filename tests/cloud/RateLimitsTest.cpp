/*
 * Checks the limits on password attempts, sign-ups, verification mails and concurrent password
 * hashing, and how the client address they count by is found. Each fixture sets small limits or
 * more threads in Configure, and the tests then send requests until one is refused. Bursts are
 * sent through std::async so that requests really overlap. Where a limit has to lapse, the test
 * moves now_ forward instead of waiting. ClientAddress is also tested alone, without a server.
 */
#include <future>

#include "CloudHarness.h"
#include "cloud/http/ClientAddress.h"

namespace tf::cloud::test {
namespace {

Json Credentials(const std::string& email, const std::string& password) {
  return {{"email", email}, {"password", password}};
}

class BurstTest : public CloudTest {
  void Configure(Config& c) override { c.threads = 8; }
};

TEST_F(BurstTest, AConcurrentBurstChecksNoMorePasswordsThanTheLimit) {
  SignUp("burst@example.com", "right-pass");
  std::vector<std::future<Reply>> burst;
  // Sent side by side, since a limiter that counted a failure only after checking the password
  // would let more than ten through here while passing a sequential test.
  for (int i = 0; i < 40; ++i)
    burst.push_back(std::async(std::launch::async, [this] {
      return Post("/v1/sessions/password", Credentials("burst@example.com", "wrong-pass"));
    }));
  int checked = 0, refused = 0;
  for (auto& f : burst) {
    auto r = f.get();
    checked += r.Code() == 12;
    refused += r.Code() == 17;
  }
  // 10 checked and 30 refused make up all 40, so no request got another answer.
  EXPECT_EQ(checked, 10);
  EXPECT_EQ(refused, 30);
}

class TrustedProxyTest : public CloudTest {
 protected:
  void Configure(Config& c) override {
    c.maxFailuresPerAddress = 3;
    c.maxSignUpsPerAddress = 2;
    // Without the flag the list of trusted proxies is left as it was, which is what
    // UntrustedPeerTest relies on.
    if (behindProxy_) c.trustedProxies = {"127.0.0.1"};
  }
  Reply SignInFrom(const std::string& forwardedFor, const std::string& email,
                   const std::string& password) {
    return Send("POST", "/v1/sessions/password", Credentials(email, password).dump(), "",
                {{"X-Forwarded-For", forwardedFor}});
  }
  bool behindProxy_ = true;
};

TEST_F(TrustedProxyTest, BehindATrustedProxyTheForwardedClientIsLimited) {
  SignUp("pat@example.com", "right-pass");
  // Three different unknown emails use up the three failures of this address, while pat's account
  // has none. The refusals below are therefore due to the address alone.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(SignInFrom("203.0.113.5", "nobody" + std::to_string(i) + "@example.com", "p").Code(),
              14);
  struct Case {
    const char* forwardedFor;
    const char* password;
    int code;
  };
  const Case cases[] = {
      {"203.0.113.5", "right-pass", 17},
      {"203.0.113.5, 127.0.0.1", "right-pass", 17},     // a trusted hop is skipped
      {"198.51.100.1, 203.0.113.5", "right-pass", 17},  // what the client itself wrote is not
      {"203.0.113.6", "right-pass", 0},                 // another client behind the proxy
      {"203.0.113.5, 203.0.113.6", "right-pass", 0},
  };
  for (auto& c : cases) {
    auto r = SignInFrom(c.forwardedFor, "pat@example.com", c.password);
    EXPECT_EQ(r.Code(), c.code) << c.forwardedFor;
  }
}

TEST_F(TrustedProxyTest, SignUpsAreLimitedPerClientAddress) {
  auto signUp = [&](const std::string& email, const std::string& from) {
    return Send("POST", "/v1/accounts", Credentials(email, "hunter22").dump(), "",
                {{"X-Forwarded-For", from}});
  };
  EXPECT_EQ(signUp("s1@example.com", "203.0.113.7").status, 201);
  EXPECT_EQ(signUp("s1@example.com", "203.0.113.7").Code(), 8);  // refusals do not count
  EXPECT_EQ(signUp("s2@example.com", "203.0.113.7").status, 201);
  // s1 and s2 have used the two sign-ups allowed per address; the third is refused, though the
  // next address may still create the same account.
  auto third = signUp("s3@example.com", "203.0.113.7");
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.Code(), 17);
  EXPECT_EQ(signUp("s3@example.com", "203.0.113.8").status, 201);
  now_ += 3600 + 1;
  EXPECT_EQ(signUp("s4@example.com", "203.0.113.7").status, 201);
}

class UntrustedPeerTest : public TrustedProxyTest {
 protected:
  void SetUp() override {
    // Cleared before the inherited SetUp, so that Configure finds it false when the server is set
    // up there.
    behindProxy_ = false;
    TrustedProxyTest::SetUp();
  }
};

TEST_F(UntrustedPeerTest, AForwardingHeaderFromAnyoneElseIsIgnored) {
  SignUp("una@example.com", "right-pass");
  // Three made-up addresses, but all three failures count for the one real peer. A fourth address
  // in the header does not help even the right password.
  for (int i = 0; i < 3; ++i)
    SignInFrom("203.0.113." + std::to_string(i), "nobody" + std::to_string(i) + "@example.com",
               "p");
  EXPECT_EQ(SignInFrom("203.0.113.99", "una@example.com", "right-pass").Code(), 17);
}

TEST(ClientAddressTest, TheNearestHopNotATrustedProxyIsTheClient) {
  const std::vector<std::string> trusted = {"10.0.0.1", "10.0.0.2", "::1"};
  struct Case {
    const char* peer;
    const char* forwardedFor;
    const char* client;
  };
  const Case cases[] = {
      {"192.0.2.1", "203.0.113.5", "192.0.2.1"},  // not a proxy: its header is ignored
      {"10.0.0.1", "", "10.0.0.1"},
      {"10.0.0.1", "203.0.113.5", "203.0.113.5"},
      {"10.0.0.1", " 203.0.113.5 ", "203.0.113.5"},
      {"10.0.0.1", "198.51.100.1, 203.0.113.5", "203.0.113.5"},
      {"10.0.0.1", "203.0.113.5, 10.0.0.2", "203.0.113.5"},
      {"10.0.0.1", "10.0.0.2", "10.0.0.2"},
      {"10.0.0.1", "not-an-address", "10.0.0.1"},
      {"10.0.0.1", "203.0.113.5, junk", "10.0.0.1"},
      {"10.0.0.1", "2001:db8::1", "2001:db8::1"},
      {"::1", "203.0.113.5", "203.0.113.5"},
      {"::ffff:10.0.0.1", "203.0.113.5", "203.0.113.5"},  // the IPv4 proxy on a dual stack
  };
  for (auto& c : cases)
    EXPECT_EQ(ClientAddress(c.peer, c.forwardedFor, trusted), c.client)
        << c.peer << " / " << c.forwardedFor;
}

TEST_F(CloudTest, VerificationMailsStayLimitedAcrossANewAccountOfTheSameAddress) {
  for (int round = 0; round < 2; ++round) {
    // The second round differs only in the case of the address, so the count has to ignore case
    // and outlive the deleted account.
    auto a = SignUp(round ? "MAIL@example.com" : "mail@example.com");
    int sent = 0;
    for (int i = 0; i < 5; ++i)
      sent += Post("/v1/account/verification", Json::object(), a.access).status == 200;
    EXPECT_EQ(sent, round ? 0 : 5) << "round " << round;
    EXPECT_EQ(Post("/v1/account/verification", Json::object(), a.access).Code(), 17);
    // Frees the address, or the sign-up of the next round would meet an existing account.
    Send("DELETE", "/v1/account", "", a.access);
  }
  EXPECT_EQ(OutboxCount(), 5);
  // One second past 15 minutes, when mails to the address are allowed again.
  now_ += 15 * 60 + 1;
  auto later = SignUp("mail@example.com");
  EXPECT_EQ(Post("/v1/account/verification", Json::object(), later.access).status, 200);
}

// With real Argon2id costs (64 MiB each) and one hashing turn, a burst of sign-ups hashes one
// at a time; those that cannot get the turn in time are told to come back, none fails.
class HashingTest : public CloudTest {
  void Configure(Config& c) override {
    c.threads = 6;
    c.passwordCost = PasswordHashCost::Interactive();
    c.maxConcurrentHashes = 1;
    // No waiting at all: a sign-up that finds the only turn taken is answered 503 at once.
    c.hashWaitSeconds = 0;
  }
};

TEST_F(HashingTest, PasswordsAreHashedOnlyAFewAtATime) {
  std::vector<std::future<Reply>> burst;
  for (int i = 0; i < 6; ++i)
    burst.push_back(std::async(std::launch::async, [this, i] {
      return Post("/v1/accounts",
                  Credentials("h" + std::to_string(i) + "@example.com", "hunter22"));
    }));
  int created = 0, busy = 0;
  for (auto& f : burst) {
    auto r = f.get();
    if (r.status == 201) ++created;
    if (r.status == 503 && r.Code() == 26) ++busy;
  }
  // How many get a turn depends on timing, so only the bounds are fixed. The sum is exact and
  // rules out any third outcome.
  EXPECT_GE(created, 1);
  EXPECT_GE(busy, 1);
  EXPECT_EQ(created + busy, 6);
}

}  // namespace
}  // namespace tf::cloud::test
