/*
 * Checks what callers of the client see when a request gets no usable answer: the code they
 * receive, whether the session survives, and that a stopped client completes nothing. The
 * fixture's tests sign up against a running service and then take away the server or the client.
 * The other tests call ParseServiceAnswer and PercentEncode directly and need no service.
 */
#include "ClientHarness.h"

namespace tf::test {
namespace {

class NetworkFailureTest : public ClientTest {};

TEST_F(NetworkFailureTest, EveryOperationFailsWithCode19WhenTheServiceIsGone) {
  SignUp("kai@example.org");
  // The sign-up has to come before this, since the calls below need a signed-in user and the path
  // needs its userId.
  server_.reset();
  auto ref = db_->RootReference().Child("Users").Child(auth_->CurrentUser()->userId);
  struct Case {
    const char* what;
    // Reduces every operation to its error code, so that futures with different result types fit
    // in one table.
    std::function<int()> code;
  } cases[] = {
      {"create",
       [&] {
         return Await(auth_->CreateUserWithEmailAndPasswordAsync("x@example.org", "hunter22"))
             .Error()
             .code;
       }},
      {"sign-in",
       [&] {
         return Await(auth_->SignInWithEmailAndPasswordAsync("kai@example.org", "hunter22"))
             .Error()
             .code;
       }},
      {"guest", [&] { return Await(auth_->SignInAnonymouslyAsync()).Error().code; }},
      {"mail", [&] { return Await(auth_->SendEmailVerificationAsync()).Error().code; }},
      {"reload", [&] { return Await(auth_->ReloadUserAsync()).Error().code; }},
      {"delete", [&] { return Await(auth_->DeleteUserAsync()).Error().code; }},
      {"read", [&] { return Await(ref.GetValueAsync()).Error().code; }},
      {"ordered read", [&] { return Await(ref.OrderByChild("x").GetValueAsync()).Error().code; }},
      {"update",
       [&] {
         return Await(ref.UpdateChildrenAsync({{"a", 1}})).Error().code;
       }},
      {"set", [&] { return Await(ref.SetValueAsync(1)).Error().code; }},
      {"remove", [&] { return Await(ref.RemoveValueAsync()).Error().code; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.code(), AuthError::NetworkRequestFailed);
  }
  // A network failure keeps the session (and the user signed in) for later.
  EXPECT_TRUE(auth_->CurrentUser());
  // The dependency check differs from the calls above: its future succeeds and the outage is told
  // by the value.
  auto check = Await(auth_->CheckAndFixDependenciesAsync());
  ASSERT_TRUE(check);
  EXPECT_EQ(check.Value(), DependencyStatus::UnavailableOther);
}

TEST_F(NetworkFailureTest, ARenewalThatCannotReachTheServiceKeepsTheSession) {
  SignUp("lou@example.org");
  // Both clocks pass one hour by a second, moving together so that client and service agree on the
  // time; the next call then needs a renewal.
  clientNow_ += 3601;
  serverNow_ += 3601;
  server_.reset();
  auto r = Await(auth_->ReloadUserAsync());
  ASSERT_TRUE(r.Failed());
  EXPECT_EQ(r.Error().code, AuthError::NetworkRequestFailed);
  EXPECT_TRUE(auth_->CurrentUser());
  // Back online: the renewal goes through.
  StartServer();
  // No sign-in happens in between, so this works only if the failed renewal left the stored
  // session usable.
  auto again = Await(auth_->ReloadUserAsync());
  EXPECT_TRUE(again) << again.Error().code;
}

TEST_F(NetworkFailureTest, AnswersAfterTheClientIsGoneReachNobody) {
  SignUp("max@example.org");
  auto f = auth_->ReloadUserAsync();
  // The request was started but not awaited. Pumping afterwards gives a late answer its chance to
  // arrive, and the future must still stay unfinished.
  StopClient();
  for (int i = 0; i < 20; ++i) Pump();
  EXPECT_FALSE(f.Done());
}

TEST(ServiceAnswerTest, MapsTheAnswersToResults) {
  struct Case {
    const char* what;
    // In order: the flag for no answer, the status, the body and, if given, the JSON parsed
    // beforehand.
    HttpResponse response;
    bool ok;
    // Compared on failures only, so the 0 in the successful rows is not checked.
    int code;
  } cases[] = {
      {"no answer", {true, 0, ""}, false, 19},
      {"success", {false, 200, R"({"ok":true})"}, true, 0},
      {"created", {false, 201, R"({"user":{}})"}, true, 0},
      {"error object", {false, 409, R"({"error":{"code":8,"message":"in use"}})"}, false, 8},
      {"error without JSON", {false, 502, "<html>bad gateway</html>"}, false, 1},
      {"error object without a code", {false, 400, R"({"error":{}})"}, false, 1},
      {"success that is not JSON", {false, 200, "hello"}, false, 1},
      // Bodies the worker parsed already: its JSON is taken, the body is not parsed again.
      {"success parsed on the worker", {false, 200, "", Json{{"ok", true}}}, true, 0},
      {"error parsed on the worker",
       {false, 409, "", Json{{"error", {{"code", 8}, {"message", "in use"}}}}},
       false,
       8},
      {"not JSON, found by the worker",
       {false, 200, R"({"ok":true})", Json(Json::value_t::discarded)},
       false,
       1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The completion's form (moving the worker's JSON out) and the copying one agree.
    for (bool moved : {false, true}) {
      // A new copy for each form, because the moving call may empty it and c.response is still
      // needed for the comparison below.
      HttpResponse response = c.response;
      Result<Json> r =
          moved ? ParseServiceAnswer(std::move(response)) : ParseServiceAnswer(response);
      EXPECT_EQ(static_cast<bool>(r), c.ok) << "moved " << moved;
      if (!c.ok) {
        EXPECT_EQ(r.Error().code, c.code) << "moved " << moved;
      } else if (c.response.json) {
        // The body is empty in the successful case that gets here, so an equal value can only have
        // come from the worker's JSON.
        EXPECT_EQ(r.Value(), *c.response.json);
      }
    }
  }
  EXPECT_EQ(ParseServiceAnswer({false, 409, R"({"error":{"code":8,"message":"in use"}})"})
                .Error()
                .message,
            "in use");
}

TEST(PercentEncodeTest, KeepsUnreservedCharactersOnly) {
  EXPECT_EQ(PercentEncode("AZaz09-_.~"), "AZaz09-_.~");
  // A slash is encoded too, so a path that should keep its separators has to be encoded segment by
  // segment.
  EXPECT_EQ(PercentEncode("a b/c?d#e%"), "a%20b%2Fc%3Fd%23e%25");
  // Encoding works on bytes: one letter of two UTF-8 bytes gives two escapes.
  EXPECT_EQ(PercentEncode("\xc3\xbc"), "%C3%BC");
}

}  // namespace
}  // namespace tf::test
