/*
 * Drives the offline account and database services with a clock moved by hand, and checks that
 * their operations stay open at first and then fail with a network error. The fixture's timer
 * queue reads the fixture's clock and is handed to the services, so a pending answer arrives while
 * Pass advances the time and runs the due timers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/offline/OfflineAuthService.h"
#include "platform/offline/OfflineCloudDatabase.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"

namespace tf {
namespace {

class OfflineServicesTest : public testing::Test {
 protected:
  // Runs the timers for `ms` of real time in frames of 10 ms.
  void Pass(double ms) {
    // The clock moves before the timers run, so they see the new time. Pass(1000) makes 100
    // frames; a length that is no multiple of 10 is rounded up.
    for (double t = 0; t < ms; t += 10) {
      time_.Advance(0.01);
      timers_.RunDue();
    }
  }
  // Checks that an operation answers later (not inside the call) with a network error.
  template <class T>
  void ExpectNetworkError(const std::string& name, Future<T> f) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(f.Done());
    Pass(1000);
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_TRUE(f.Done());
    ASSERT_TRUE(f.Get().Failed());
    // Database failures pass through here too and must carry the same AuthError code.
    EXPECT_EQ(f.Get().Error().code, AuthError::NetworkRequestFailed);
    EXPECT_EQ(f.Get().Error().message, "Network error");
  }

  GameTime time_;
  // Built from time_, so it must stay declared after it.
  TimerQueue timers_{time_};
};

TEST_F(OfflineServicesTest, TheAccountServiceIsUnavailableAndEveryOperationFails) {
  OfflineAuthService auth(timers_);
  auto ready = auth.CheckAndFixDependenciesAsync();
  EXPECT_FALSE(ready.Done());
  Pass(1000);
  // Unlike the operations below, this check succeeds and reports the trouble as its value.
  ASSERT_TRUE(ready.Done() && !ready.Get().Failed());
  EXPECT_EQ(ready.Get().Value(), DependencyStatus::UnavailableOther);

  ExpectNetworkError("create", auth.CreateUserWithEmailAndPasswordAsync("a@b.example", "secret1"));
  ExpectNetworkError("sign in", auth.SignInWithEmailAndPasswordAsync("a@b.example", "secret1"));
  ExpectNetworkError("anonymous", auth.SignInAnonymouslyAsync());
  ExpectNetworkError("verification", auth.SendEmailVerificationAsync());
  ExpectNetworkError("reload", auth.ReloadUserAsync());
  ExpectNetworkError("delete", auth.DeleteUserAsync());
  auth.SignOut();
  EXPECT_FALSE(auth.CurrentUser().has_value());
}

TEST_F(OfflineServicesTest, TheDatabaseFailsEveryReadAndWrite) {
  OfflineCloudDatabase db(timers_);
  DatabaseReference users = db.RootReference().Child("Users");
  ExpectNetworkError("get", users.Child("device").GetValueAsync());
  ExpectNetworkError("ordered get", users.OrderByChild("TotalScore1").GetValueAsync());
  ExpectNetworkError("update", users.UpdateChildrenAsync({{"UserName", "Ann"}}));
  ExpectNetworkError("set", users.Child("device/TotalScore1").SetValueAsync(5));
  ExpectNetworkError("remove", users.Child("device").RemoveValueAsync());
}

}  // namespace
}  // namespace tf
