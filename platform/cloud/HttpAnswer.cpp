/*
 * Reduces a raw response to a Result<Json> by checking the transport first, the status range next
 * and the shape of the body last. Both overloads end in AnswerOf; PercentEncode stands apart and
 * encodes text for a URL.
 */
#include <string>

#include "platform/cloud/HttpClient.h"
#include "platform/services/AuthService.h"

// The answer helpers that both HTTP clients (libcurl, fetch) share.
namespace tf {

namespace {

Result<Json> AnswerOf(const HttpResponse& response, Json body) {
  if (response.status >= 200 && response.status < 300) {
    if (body.is_discarded()) return ServiceError{AuthError::Failure, "Malformed answer"};
    return body;
  }
  // Each field's type is checked before it is read, so an error whose code is a string yields
  // AuthError::Failure instead of an exception.
  if (!body.is_discarded() && body.is_object() && body.contains("error") &&
      body["error"].is_object()) {
    const Json& e = body["error"];
    int code = e.contains("code") && e["code"].is_number_integer() ? e["code"].get<int>()
                                                                   : AuthError::Failure;
    std::string message =
        e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
    return ServiceError{code, message};
  }
  return ServiceError{AuthError::Failure, "HTTP status " + std::to_string(response.status)};
}

}  // namespace

Result<Json> ParseServiceAnswer(const HttpResponse& response) {
  if (response.transportFailed)
    return ServiceError{AuthError::NetworkRequestFailed, "Network error"};
  if (response.json) return AnswerOf(response, *response.json);
  // An empty body becomes JSON null, which is not discarded, so a 204 without content is a
  // success.
  return AnswerOf(response,
                  response.body.empty() ? Json() : Json::parse(response.body, nullptr, false));
}

Result<Json> ParseServiceAnswer(HttpResponse&& response) {
  // The named rvalue reference is an lvalue here, so this picks the copying overload and does not
  // recurse.
  if (response.transportFailed || !response.json) return ParseServiceAnswer(response);
  return AnswerOf(response, std::move(*response.json));
}

std::string PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // A space (0x20) becomes "%20"; unsigned char keeps both indices within 0 to 15.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tf
