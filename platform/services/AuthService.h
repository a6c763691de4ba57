#pragma once
#include <optional>
#include <string>

#include "platform/task/Future.h"

namespace tf {

enum class DependencyStatus { Available, UnavailableOther };

struct AuthUser {
  std::string userId;
  std::string email;
  bool isAnonymous = false;
  bool isEmailVerified = false;
};

// Well-known failure codes of the account service (a network failure is made by the client).
namespace AuthError {
constexpr int Failure = 1;
constexpr int InvalidCredential = 4;
constexpr int EmailAlreadyInUse = 8;
constexpr int InvalidEmail = 11;
constexpr int WrongPassword = 12;
constexpr int UserNotFound = 14;
constexpr int NetworkRequestFailed = 19;
constexpr int WeakPassword = 23;
}  // namespace AuthError

// The hosted account service. Operations complete later, on the main thread.
class AuthService {
 public:
  virtual ~AuthService() = default;
  // Whether the service's dependencies are available on this device.
  virtual Future<DependencyStatus> CheckAndFixDependenciesAsync() = 0;
  // The signed-in user, persisted across scenes and restarts; none when nobody is signed in.
  virtual std::optional<AuthUser> CurrentUser() const = 0;
  virtual Future<AuthUser> CreateUserWithEmailAndPasswordAsync(const std::string& email,
                                                                const std::string& password) = 0;
  virtual Future<AuthUser> SignInWithEmailAndPasswordAsync(const std::string& email,
                                                            const std::string& password) = 0;
  virtual Future<AuthUser> SignInAnonymouslyAsync() = 0;
  virtual Future<void> SendEmailVerificationAsync() = 0;
  // Refreshes the current user's flags (the verified flag after the mail's link was opened).
  virtual Future<AuthUser> ReloadUserAsync() = 0;
  virtual Future<void> DeleteUserAsync() = 0;
  virtual void SignOut() = 0;
};

}  // namespace tf
