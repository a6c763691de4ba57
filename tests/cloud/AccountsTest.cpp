/*
 * Drives the account endpoints of a live server over HTTP: sign-up, password sign-in, mail
 * verification, sign-out, deletion and the rate limits. CloudTest gives each test a fresh store
 * and server; SignUp and Tokens turn a session answer into the tokens that later requests carry.
 * Verification runs through the outbox: a request leaves a mail there, LastLink cuts the link out
 * of it, and a GET of that link redeems it. Time is the fixture's now_, which stands still until a
 * test moves it, so expiry and lockout need no waiting. Fixtures with other settings override
 * Configure, which StartServer calls just before it builds the server.
 */
#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

class AccountsTest : public CloudTest {};

TEST_F(AccountsTest, SignUpSignsInAndReportsTheUser) {
  auto r = Post("/v1/accounts", {{"email", "Ann@Example.com"}, {"password", "hunter22"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json["user"]["email"], "Ann@Example.com");
  EXPECT_EQ(r.json["user"]["isAnonymous"], false);
  EXPECT_EQ(r.json["user"]["isEmailVerified"], false);
  auto a = Tokens(r);
  // 256 bits at 6 bits a character are 42.7, so 43 characters without padding; longer tokens pass
  // too.
  EXPECT_GE(a.access.size(), 43u);  // 256 bits in base64
  EXPECT_NE(a.access, a.refresh);
  auto me = Send("GET", "/v1/account", "", a.access);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json["user"]["userId"], a.userId);
}

TEST_F(AccountsTest, AnAddressHasOneAccountWhateverItsLetterCase) {
  SignUp("ann@example.com");
  for (const char* email : {"ann@example.com", "ANN@example.COM"}) {
    // The password differs from the first sign-up's, so the 409 can only come from the address
    // being taken.
    auto r = Post("/v1/accounts", {{"email", email}, {"password", "other-pass"}});
    EXPECT_EQ(r.status, 409) << email;
    EXPECT_EQ(r.Code(), 8) << email;
  }
}

TEST_F(AccountsTest, InvalidAddressesAndWeakPasswordsAreRefused) {
  struct Case {
    const char* email;
    const char* password;
    int code;
  };
  // Each row has one bad field, so the code shows which check refused it: 11 for the address, 23
  // for the password. No row has both wrong, so the order of the two checks is not fixed here.
  const Case cases[] = {
      {"", "hunter22", 11},
      {"ann", "hunter22", 11},
      {"ann@", "hunter22", 11},
      {"@example.com", "hunter22", 11},
      {"ann@example", "hunter22", 11},
      {"a n@example.com", "hunter22", 11},
      {"ann@@example.com", "hunter22", 11},
      {"ann@exa_mple.com", "hunter22", 11},
      {"ann@example.com", "", 23},
      {"ann@example.com", "12345", 23},
  };
  for (auto& c : cases) {
    auto r = Post("/v1/accounts", {{"email", c.email}, {"password", c.password}});
    EXPECT_EQ(r.Code(), c.code) << c.email << " / " << c.password;
    EXPECT_EQ(r.status, 400);
  }
  // Length is bounded above as well: 257 characters get the same code as five.
  EXPECT_EQ(
      Post("/v1/accounts", {{"email", "ann@example.com"}, {"password", std::string(257, 'x')}})
          .Code(),
      23);
  // Nothing was created by the refusals.
  EXPECT_EQ(
      Post("/v1/sessions/password", {{"email", "ann@example.com"}, {"password", "12345"}}).Code(),
      14);
}

TEST_F(AccountsTest, SignInTellsUnknownUsersAndWrongPasswordsApart) {
  auto created = SignUp("bob@example.com", "correct-horse");
  auto ok =
      Post("/v1/sessions/password", {{"email", "BOB@example.com"}, {"password", "correct-horse"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json["user"]["userId"], created.userId);
  // Differs from the right password only in the case of its first letter: passwords are
  // case-sensitive, while the address above matched in capitals.
  auto wrong =
      Post("/v1/sessions/password", {{"email", "bob@example.com"}, {"password", "Correct-horse"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.Code(), 12);
  auto unknown =
      Post("/v1/sessions/password", {{"email", "nobody@example.com"}, {"password", "x"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Code(), 14);
  // A text that is no address gets the format code 11, not the 14 of a well-formed address without
  // an account.
  EXPECT_EQ(Post("/v1/sessions/password", {{"email", "bob"}, {"password", "x"}}).Code(), 11);
  // The messages say no more than the code.
  EXPECT_EQ(wrong.body.find("correct"), std::string::npos);
}

TEST_F(AccountsTest, MissingOrMistypedFieldsAreMalformed) {
  // Covers missing fields, a number where text is due, an array, truncated JSON and a bare null.
  // All get code 2, unlike an email that is present but empty, which gets 11.
  for (const char* body : {"{}", R"({"email":5,"password":"x"})", "[1,2]", "{\"email\":", "null"}) {
    auto r = Send("POST", "/v1/accounts", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.Code(), 2) << body;
  }
}

TEST_F(AccountsTest, VerificationLinkWorksOnceAndSetsTheFlag) {
  auto a = SignUp("cid@example.com");
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  ASSERT_EQ(OutboxCount(), 1);
  auto link = LastLink();
  ASSERT_FALSE(link.empty());
  // Sent without a token: the code in the link is the only proof the service gets, as when a mail
  // reader opens it.
  auto page = Send("GET", link);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).json["user"]["isEmailVerified"], true);
  EXPECT_EQ(Send("GET", link).status, 400);  // single use
  // Once the address is verified, a further request is refused with 22 and leaves no mail, so the
  // outbox still holds one.
  auto again = Post("/v1/account/verification", Json::object(), a.access);
  EXPECT_EQ(again.Code(), 22);
  EXPECT_EQ(OutboxCount(), 1);
}

TEST_F(AccountsTest, VerificationCodesExpireAndUnknownOnesFail) {
  auto a = SignUp("dee@example.com");
  Post("/v1/account/verification", Json::object(), a.access);
  auto link = LastLink();
  // One second past a day, with the lifetime left at its default.
  now_ += 24 * 3600 + 1;
  EXPECT_EQ(Send("GET", link).status, 400);
  EXPECT_EQ(Send("GET", "/verify?code=not-a-code").status, 400);
  EXPECT_EQ(Send("GET", "/verify").status, 400);
  auto fresh = SignUp("eve@example.com");
  EXPECT_EQ(Send("GET", "/v1/account", "", fresh.access).json["user"]["isEmailVerified"], false);
}

// A service whose verification links live `lifetime_` seconds (--verification-lifetime).
class VerificationLifetimeTest : public CloudTest {
 protected:
  // Runs inside StartServer, so a new lifetime_ takes effect only after RestartServer.
  void Configure(Config& c) override { c.verificationCodeSeconds = lifetime_; }
  int lifetime_ = 5;
};

TEST_F(VerificationLifetimeTest, AnExpiredLinkLeavesTheAccountUnverifiedAndANewMailWorks) {
  auto a = SignUp("fin@example.com");
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  auto expired = LastLink();
  // The bound is exclusive: a link made at t works up to t+4 and is refused at t+5.
  now_ += 5;  // the lifetime's last second has passed
  EXPECT_EQ(Send("GET", expired).status, 400);
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).json["user"]["isEmailVerified"], false);
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  auto fresh = LastLink();
  ASSERT_NE(fresh, expired);
  now_ += 4;
  // The old link is now 9 seconds old and the new one 4. The old one goes first, while the account
  // is still unverified, so its refusal cannot be due to the account being verified already.
  EXPECT_EQ(Send("GET", expired).status, 400);
  EXPECT_EQ(Send("GET", fresh).status, 200);
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).json["user"]["isEmailVerified"], true);
}

TEST_F(VerificationLifetimeTest, TheMailSaysHowLongTheLinkWorks) {
  // The mail names the largest unit that divides the lifetime evenly: 5400 seconds are no whole
  // hours, so 90 minutes, and 61 are no whole minutes, so seconds. The values 3600 and 1 check the
  // singular.
  const struct {
    int seconds;
    const char* says;
  } cases[] = {{24 * 3600, "expires in 24 hours."},
               {3600, "expires in 1 hour."},
               {90 * 60, "expires in 90 minutes."},
               {61, "expires in 61 seconds."},
               {1, "expires in 1 second."}};
  int n = 0;
  for (const auto& c : cases) {
    lifetime_ = c.seconds;
    std::filesystem::remove_all(dir_ / "outbox");  // so that the newest mail is this case's
    RestartServer();
    // The store outlives the restart, so each case needs an address of its own, life0 to life4; a
    // repeated one would be refused as taken.
    auto a = SignUp("life" + std::to_string(n++) + "@example.com");
    ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
    EXPECT_NE(LastMail().find(c.says), std::string::npos) << LastMail();
  }
}

TEST_F(AccountsTest, StoredSecretsAreNotThePlainValues) {
  if (!OnSqlite()) GTEST_SKIP() << "reads the SQLite file";
  auto a = SignUp("fay@example.com", "plain-password");
  Post("/v1/account/verification", Json::object(), a.access);
  auto link = LastLink();
  auto code = link.substr(link.find('=') + 1);
  // Shuts the server down first, so that nothing writes to the files while they are read.
  server_.reset();
  std::ifstream in(dir_ / "cloud.db", std::ios::binary);
  std::string db((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // SQLite can keep committed pages in the write-ahead log. If that file is gone after the
  // shutdown, the stream yields nothing and db stays as it is.
  std::ifstream wal(dir_ / "cloud.db-wal", std::ios::binary);
  db.append((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
  for (const std::string& secret : {std::string("plain-password"), a.access, a.refresh, code})
    EXPECT_EQ(db.find(secret), std::string::npos) << secret;
  // Shows that the bytes read do hold the stored password hash; without this the searches above
  // would also pass on an empty file.
  EXPECT_NE(db.find("$argon2id$"), std::string::npos);
}

TEST_F(AccountsTest, SignOutEndsEverySessionOfTheAccount) {
  auto a = SignUp("gus@example.com");
  // A second session of the same account, which the sign-out through the first must end too.
  auto b = Tokens(
      Post("/v1/sessions/password", {{"email", "gus@example.com"}, {"password", "hunter22"}}));
  ASSERT_EQ(Send("DELETE", "/v1/sessions", "", a.access).status, 200);
  for (auto& token : {a.access, b.access}) {
    auto r = Send("GET", "/v1/account", "", token);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Code(), 3);
  }
  // The refresh token has to die as well, or it could bring the ended session back.
  EXPECT_EQ(Post("/v1/sessions/refresh", {{"refreshToken", b.refresh}}).status, 401);
}

TEST_F(AccountsTest, DeletionEndsSessionsFreesTheAddressAndRemovesTheNode) {
  auto a = SignUp("hal@example.com");
  // Puts data under the user's id, so that the deletion has a node to remove.
  ASSERT_EQ(Send("PUT", "/v1/tree/Users/" + a.userId + "/UserName", "\"Hal\"", a.access).status,
            200);
  ASSERT_EQ(Send("DELETE", "/v1/account", "", a.access).status, 200);
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).status, 401);
  EXPECT_EQ(Post("/v1/sessions/password", {{"email", "hal@example.com"}, {"password", "hunter22"}})
                .Code(),
            14);
  auto again = SignUp("hal@example.com");
  EXPECT_NE(again.userId, a.userId);
  // Read with the new account's token, since the old one ended with its account. The path still
  // names the old id.
  auto node = Send("GET", "/v1/tree/Users/" + a.userId + "/UserName", "", again.access);
  EXPECT_TRUE(node.json["value"].is_null()) << node.body;
}

TEST_F(AccountsTest, VerificationMailsAreLimitedPerAddress) {
  auto a = SignUp("kai@example.com");
  // The clock does not move, so all six requests fall in the same instant: five leave a mail each,
  // the sixth gets 17 and leaves none.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  EXPECT_EQ(Post("/v1/account/verification", Json::object(), a.access).Code(), 17);
  EXPECT_EQ(OutboxCount(), 5);
  // Every mail's link works until one of them is used.
  EXPECT_EQ(Send("GET", LastLink()).status, 200);
  EXPECT_EQ(Send("GET", "/v1/account", "", a.access).json["user"]["isEmailVerified"], true);
}

// Lowers both limits so that a few requests reach them. The account limit of 3 lies below the
// address limit of 6, so failures against one account trip the account's limit first.
class RateLimitTest : public CloudTest {
  void Configure(Config& c) override {
    c.maxFailuresPerAccount = 3;
    c.maxFailuresPerAddress = 6;
  }
};

TEST_F(RateLimitTest, FailedSignInsLockTheAccountForAWhile) {
  SignUp("ivy@example.com", "right-pass");
  // The third failure still answers 12; the lock shows from the next attempt on, even with the
  // right password.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        Post("/v1/sessions/password", {{"email", "ivy@example.com"}, {"password", "wrong"}}).Code(),
        12);
  auto locked =
      Post("/v1/sessions/password", {{"email", "ivy@example.com"}, {"password", "right-pass"}});
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.Code(), 17);
  // 901 seconds later the same password is accepted again.
  now_ += 15 * 60 + 1;
  EXPECT_EQ(
      Post("/v1/sessions/password", {{"email", "ivy@example.com"}, {"password", "right-pass"}})
          .status,
      200);
}

TEST_F(RateLimitTest, FailedSignInsFromOneAddressAreLimitedAcrossAccounts) {
  SignUp("jo@example.com", "right-pass");
  // One failure for each of six unknown addresses, x0 to x5: none reaches the account limit of 3,
  // but together they reach the 6 of the client address. Jo, with no failure of her own, is then
  // refused too.
  for (int i = 0; i < 6; ++i)
    Post("/v1/sessions/password",
         {{"email", "x" + std::to_string(i) + "@example.com"}, {"password", "p"}});
  EXPECT_EQ(Post("/v1/sessions/password", {{"email", "jo@example.com"}, {"password", "right-pass"}})
                .Code(),
            17);
  // Guests share no bucket with the password sign-ins behind the same address.
  auto guest = Post("/v1/sessions/anonymous",
                    {{"deviceId", "device-rate"}, {"deviceSecret", "secret-0123456789abcdef"}});
  EXPECT_EQ(guest.status, 200) << guest.body;
}

}  // namespace
}  // namespace tf::cloud::test
