/*
 * Runs the game's auth client against a real local service through sign-up, sign-in, verification,
 * token renewal, sign-out and deletion. Operations return futures, which the tests complete by
 * pumping the main thread in Await. State passes between steps in three places: the service's
 * database, which outlives a client restart; the data folder with the session and the device
 * secret; and two clocks, moved by hand to make tokens expire. Raw requests bypass the client and
 * show what the service itself thinks of a token.
 */
#include "ClientHarness.h"

namespace tf::test {
namespace {

class AuthClientTest : public ClientTest {};

TEST_F(AuthClientTest, TheReadinessCheckAsksTheService) {
  auto r = Await(auth_->CheckAndFixDependenciesAsync());
  ASSERT_TRUE(r);
  EXPECT_EQ(r.Value(), DependencyStatus::Available);
}

TEST_F(AuthClientTest, ANewAccountIsSignedInAndUnverified) {
  EXPECT_FALSE(auth_->CurrentUser());
  AuthUser u = SignUp("Ada@Example.org");
  EXPECT_FALSE(u.userId.empty());
  // The address keeps the letter case it was entered with, although sign-in and the check for an
  // address in use ignore case.
  EXPECT_EQ(u.email, "Ada@Example.org");
  EXPECT_FALSE(u.isAnonymous);
  EXPECT_FALSE(u.isEmailVerified);
  ASSERT_TRUE(auth_->CurrentUser());
  EXPECT_EQ(auth_->CurrentUser()->userId, u.userId);
}

TEST_F(AuthClientTest, RefusalsCarryTheServiceCodes) {
  SignUp("taken@example.org");
  // Nobody may be signed in when the loop starts, or its check that a refusal leaves no user would
  // fail.
  auth_->SignOut();
  struct Case {
    const char* what;
    bool create;
    std::string email, password;
    int code;
  } cases[] = {
      {"address in use, other letter case", true, "TAKEN@example.org", "hunter22", 8},
      {"invalid address", true, "not-an-address", "hunter22", 11},
      {"weak password", true, "new@example.org", "abc", 23},
      {"wrong password", false, "taken@example.org", "wrong-one", 12},
      {"unknown address", false, "nobody@example.org", "hunter22", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // `create` picks the operation: the first three cases fail on making an account, the last two
    // on signing in.
    auto f = c.create ? auth_->CreateUserWithEmailAndPasswordAsync(c.email, c.password)
                      : auth_->SignInWithEmailAndPasswordAsync(c.email, c.password);
    auto r = Await(f);
    ASSERT_TRUE(r.Failed());
    EXPECT_EQ(r.Error().code, c.code);
    EXPECT_FALSE(r.Error().message.empty());
    EXPECT_FALSE(auth_->CurrentUser());
  }
}

TEST_F(AuthClientTest, SignInAfterSignOut) {
  AuthUser made = SignUp("bo@example.org");
  auth_->SignOut();
  EXPECT_FALSE(auth_->CurrentUser());
  auto r = Await(auth_->SignInWithEmailAndPasswordAsync("BO@example.org", "hunter22"));
  ASSERT_TRUE(r) << r.Error().message;
  EXPECT_EQ(r.Value().userId, made.userId);
  // The address is the one registered, not the spelling used for this sign-in.
  EXPECT_EQ(auth_->CurrentUser()->email, "bo@example.org");
}

TEST_F(AuthClientTest, SignOutEndsTheSessionsAtTheService) {
  SignUp("cy@example.org");
  // Copied now because the client forgets its token on signing out.
  std::string token = auth_->AccessToken();
  // Shows that the token worked before, so that the 401 below can only come from the sign-out.
  ASSERT_EQ(Raw("GET", "/v1/account", token).status, 200);
  auth_->SignOut();
  EXPECT_FALSE(auth_->CurrentUser());
  EXPECT_TRUE(auth_->AccessToken().empty());
  // The sign-out reaches the service in the background.
  EXPECT_TRUE(PumpUntil([&] { return Raw("GET", "/v1/account", token).status == 401; }));
}

TEST_F(AuthClientTest, AGuestKeepsOneAccountPerDevice) {
  AuthUser first = Guest();
  EXPECT_TRUE(first.isAnonymous);
  EXPECT_TRUE(first.email.empty());
  auth_->SignOut();
  AuthUser again = Guest();
  EXPECT_EQ(again.userId, first.userId);

  // The secret: 32 random bytes in hex, beside the device identifier, readable by its owner.
  auto secretFile = std::filesystem::path(DataDir()) / "device-secret";
  // Read as text, so a line end is cut off before the length is checked: 32 bytes make 64 hex
  // digits.
  std::string secret = ReadFile(secretFile);
  while (!secret.empty() && secret.back() == '\n') secret.pop_back();
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Mode(secretFile), 0600u);

  // After a restart the same secret opens the same account.
  RestartClient();
  // The restart brings the kept session back. Signing out first forces a new guest sign-in, which
  // then has to rely on the secret.
  auth_->SignOut();
  EXPECT_EQ(Guest().userId, first.userId);
  EXPECT_EQ(ReadFile(secretFile).substr(0, 64), secret);
}

TEST_F(AuthClientTest, AnotherDeviceWithTheSameIdentifierIsRefused) {
  Guest();
  // Another data folder has another secret: knowing the identifier is not enough.
  std::filesystem::create_directories(dir_ / "other");
  StopClient();
  // Only the folder changes; the device identifier stays at its default. The guest sign-in above
  // is needed first, as it ties that identifier to the first secret.
  StartClient((dir_ / "other").string());
  auto r = Await(auth_->SignInAnonymouslyAsync());
  ASSERT_TRUE(r.Failed());
  EXPECT_EQ(r.Error().code, AuthError::InvalidCredential);
  EXPECT_FALSE(auth_->CurrentUser());
}

TEST_F(AuthClientTest, TheVerificationLinkVerifiesTheAddress) {
  SignUp("dee@example.org");
  ASSERT_TRUE(Await(auth_->SendEmailVerificationAsync()));
  std::string link = LastLink();
  ASSERT_FALSE(link.empty());
  // Sending the mail alone must not verify anything; only opening the link does.
  auto before = Await(auth_->ReloadUserAsync());
  ASSERT_TRUE(before);
  EXPECT_FALSE(before.Value().isEmailVerified);
  // Sent without a token, as the link has to work outside the game's session.
  EXPECT_EQ(Raw("GET", link, "").status, 200);
  auto after = Await(auth_->ReloadUserAsync());
  ASSERT_TRUE(after);
  EXPECT_TRUE(after.Value().isEmailVerified);
  // The reload updates the client's current user as well as returning the new state.
  EXPECT_TRUE(auth_->CurrentUser()->isEmailVerified);
  // Kept with the session.
  RestartClient();
  EXPECT_TRUE(auth_->CurrentUser()->isEmailVerified);
  auto again = Await(auth_->SendEmailVerificationAsync());
  ASSERT_TRUE(again.Failed());
  // An address already verified gets a refusal instead of another mail.
  EXPECT_EQ(again.Error().code, 22);
}

TEST_F(AuthClientTest, OperationsThatNeedAnAccount) {
  // Nobody signed in: the service says there is no session.
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op);
    // The conditional evaluates only the chosen branch, so each pass starts a single operation.
    int code = op == 0   ? Await(auth_->SendEmailVerificationAsync()).Error().code
               : op == 1 ? Await(auth_->ReloadUserAsync()).Error().code
                         : Await(auth_->DeleteUserAsync()).Error().code;
    EXPECT_EQ(code, 3);
  }
  // A guest has no address to verify.
  Guest();
  auto r = Await(auth_->SendEmailVerificationAsync());
  ASSERT_TRUE(r.Failed());
  // Differs from the 3 above: here a session exists, but its account has no address.
  EXPECT_EQ(r.Error().code, 21);
}

TEST_F(AuthClientTest, DeletionRemovesTheAccountAndTheSession) {
  SignUp("eve@example.org");
  auto session = std::filesystem::path(DataDir()) / "session.json";
  // The file is written in the background. Without this wait, the later check that it is gone
  // could pass because it had not been written yet.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(session); }));
  ASSERT_TRUE(Await(auth_->DeleteUserAsync()));
  EXPECT_FALSE(auth_->CurrentUser());
  EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(session); }));
  auto r = Await(auth_->SignInWithEmailAndPasswordAsync("eve@example.org", "hunter22"));
  ASSERT_TRUE(r.Failed());
  // The password is the right one, so this code shows that the account itself is gone.
  EXPECT_EQ(r.Error().code, AuthError::UserNotFound);
}

TEST_F(AuthClientTest, TheSessionSurvivesARestart) {
  AuthUser u = SignUp("fay@example.org");
  RestartClient();
  ASSERT_TRUE(auth_->CurrentUser());
  EXPECT_EQ(auth_->CurrentUser()->userId, u.userId);
  EXPECT_EQ(auth_->CurrentUser()->email, "fay@example.org");
  auto session = std::filesystem::path(DataDir()) / "session.json";
  EXPECT_EQ(Mode(session), 0600u);
  // No temporary files are left beside it.
  for (auto& e : std::filesystem::directory_iterator(DataDir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  // The kept tokens work.
  auto r = Await(auth_->ReloadUserAsync());
  ASSERT_TRUE(r) << r.Error().message;
  EXPECT_EQ(r.Value().userId, u.userId);
  // Signed out: nobody after the next restart.
  auth_->SignOut();
  // The restart also waits for pending file work, because stopping the client finishes it before
  // the new one starts.
  RestartClient();
  EXPECT_FALSE(auth_->CurrentUser());
  EXPECT_FALSE(std::filesystem::exists(session));
}

TEST_F(AuthClientTest, ADamagedSessionFileMeansNobodyIsSignedIn) {
  for (const char* content : {"", "{", "[]", "{\"user\":{}}", "{\"refreshToken\":7}"}) {
    SCOPED_TRACE(content);
    // The client is stopped before the file is replaced, since it may still write its own session
    // while stopping; the new client then reads the damaged one.
    StopClient();
    std::ofstream(std::filesystem::path(DataDir()) / "session.json") << content;
    StartClient();
    EXPECT_FALSE(auth_->CurrentUser());
  }
}

TEST_F(AuthClientTest, AnExpiredAccessTokenIsRenewed) {
  SignUp("gus@example.org");
  auto session = std::filesystem::path(DataDir()) / "session.json";
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(session); }));
  std::string old = auth_->AccessToken();
  serverNow_ += 3601;
  // Both clocks move by the same amount, so the client can tell by itself that its token has run
  // out.
  clientNow_ += 3601;
  // Two calls at once share one renewal (a refresh token works only once).
  auto a = auth_->ReloadUserAsync();
  auto b = db_->RootReference().Child("Users").Child(auth_->CurrentUser()->userId).GetValueAsync();
  // Both calls were started before this first wait, so they need the new token at the same time.
  auto ra = Await(a);
  auto rb = Await(b);
  EXPECT_TRUE(ra) << ra.Error().code;
  EXPECT_TRUE(rb) << rb.Error().code;
  EXPECT_NE(auth_->AccessToken(), old);
  // The renewed tokens are kept for the next start.
  RestartClient();
  // Works only if the new refresh token was stored, because the old one was spent on the renewal.
  EXPECT_TRUE(Await(auth_->ReloadUserAsync()));
}

TEST_F(AuthClientTest, ATokenRefusedWithCode3IsRenewedOnce) {
  SignUp("hal@example.org");
  std::string old = auth_->AccessToken();
  // The device's clock is behind: it believes the token still good, the service does not.
  serverNow_ += 3700;
  // The client sends the old token, is refused, renews it and repeats the request, so the caller
  // sees just the success.
  auto r = Await(auth_->ReloadUserAsync());
  ASSERT_TRUE(r) << r.Error().code;
  EXPECT_NE(auth_->AccessToken(), old);
  EXPECT_EQ(Raw("GET", "/v1/account", auth_->AccessToken()).status, 200);
}

TEST_F(AuthClientTest, AnExpiredRefreshTokenEndsTheSession) {
  SignUp("ida@example.org");
  // 31 days, or 2,678,400 seconds, on both clocks: now the refresh token is too old as well and no
  // renewal is possible.
  serverNow_ += 31LL * 24 * 3600;
  clientNow_ += 31LL * 24 * 3600;
  auto r = Await(auth_->ReloadUserAsync());
  ASSERT_TRUE(r.Failed());
  EXPECT_EQ(r.Error().code, 3);
  EXPECT_FALSE(auth_->CurrentUser());
  RestartClient();
  // The ended session must be gone from the data folder too, or the restart would bring it back.
  EXPECT_FALSE(auth_->CurrentUser());
}

TEST_F(AuthClientTest, ANewSignInReplacesTheSession) {
  SignUp("jo@example.org");
  auth_->SignOut();
  AuthUser guest = Guest();
  // The guest is still signed in here; no sign-out comes between the two accounts.
  auto r = Await(auth_->SignInWithEmailAndPasswordAsync("jo@example.org", "hunter22"));
  ASSERT_TRUE(r);
  EXPECT_NE(r.Value().userId, guest.userId);
  RestartClient();
  // The session file must hold the later account, not the guest it replaced.
  EXPECT_EQ(auth_->CurrentUser()->email, "jo@example.org");
}

}  // namespace
}  // namespace tf::test
