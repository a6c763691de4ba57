#pragma once
#include <stdexcept>
#include <string>

namespace tf::cloud {

// Failure codes in the JSON errors. The account codes are the ones the game tells apart; the
// others name refusals of the service itself.
namespace Code {
constexpr int Failure = 1;
constexpr int MalformedRequest = 2;
constexpr int Unauthenticated = 3;
constexpr int InvalidCredential = 4;
constexpr int PermissionDenied = 5;
constexpr int NotFound = 6;
constexpr int PayloadTooLarge = 7;
constexpr int EmailAlreadyInUse = 8;
constexpr int InvalidPath = 9;
constexpr int InvalidValue = 10;
constexpr int InvalidEmail = 11;
constexpr int WrongPassword = 12;
constexpr int MethodNotAllowed = 13;
constexpr int UserNotFound = 14;
constexpr int TooManyAttempts = 17;
constexpr int AdUnavailable = 18;
constexpr int InvalidVerificationCode = 20;
constexpr int NotAnEmailAccount = 21;
constexpr int AlreadyVerified = 22;
constexpr int WeakPassword = 23;
constexpr int TooManyWrites = 24;
constexpr int TooManySignUps = 25;
constexpr int Unavailable = 26;
}  // namespace Code

// A refusal: the HTTP status, the code and a fixed message that says no more than the code.
struct ApiError : std::runtime_error {
  ApiError(int status, int code, const std::string& message)
      : std::runtime_error(message), status(status), code(code) {}
  int status;
  int code;
};

}  // namespace tf::cloud
