// Requests as the HTTP layer hands them to the API: a method, a target, a bearer token and a
// body, against a real SQLite storage. Whatever comes in, the answer is a well-formed response
// (a status the API uses, JSON where it says JSON) and the service stays up.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/http/Api.h"
#include "cloud/mail/Mailer.h"
#include "cloud/storage/Storage.h"

namespace {

// In memory where there is such a file system: every commit is synced, and a disk would make
// each run wait for it.
std::filesystem::path ScratchDir() {
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
}

struct Service {
  Service() {
    dir = ScratchDir() / ("tf-request-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    config.quiet = true;
    config.passwordCost = tf::cloud::PasswordHashCost::Minimum();
    storage = tf::cloud::OpenSqliteStorage((dir / "cloud.db").string());
    mailer = std::make_unique<tf::cloud::OutboxMailer>(dir / "outbox", [](const std::string&) {});
    api = std::make_unique<tf::cloud::Api>(config, *storage, *mailer,
                                           tf::cloud::AdCatalog::BuiltIn());
    // A guest with a node, whose token the inputs may use ("@" as the token).
    auto r = api->Handle(
        Request("POST", "/v1/sessions/anonymous",
                R"({"deviceId":"fuzz-device","deviceSecret":"secret-0123456789abcdef"})", ""));
    token = tf::Json::parse(r.body)["session"]["accessToken"];
    api->Handle(Request("PUT", "/v1/tree/Users/fuzz-device",
                        R"({"UserName":"F","TotalScoreEasy":3})", "Bearer " + token));
  }
  static tf::cloud::HttpRequest Request(std::string method, std::string target, std::string body,
                                        std::string authorization) {
    tf::cloud::HttpRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.body = std::move(body);
    r.contentType = "application/json";
    r.authorization = std::move(authorization);
    r.remoteAddress = "127.0.0.1";
    return r;
  }
  std::filesystem::path dir;
  tf::cloud::Config config;
  std::unique_ptr<tf::cloud::Storage> storage;
  std::unique_ptr<tf::cloud::Mailer> mailer;
  std::unique_ptr<tf::cloud::Api> api;
  std::string token;
};

// Lines: method, target, authorization ("@" for the guest's token), then the body.
std::string Line(const std::string& in, std::size_t& at) {
  auto end = in.find('\n', at);
  std::string out = in.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? in.size() : end + 1;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  tf::cloud::HttpRequest request;
  request.method = Line(in, at);
  request.target = Line(in, at);
  request.authorization = Line(in, at);
  if (request.authorization == "@") request.authorization = "Bearer " + service.token;
  request.body = in.substr(at);
  // The JSON type, so that bodies reach the handlers rather than the type check.
  if (!request.body.empty()) request.contentType = "application/json";
  request.remoteAddress = "127.0.0.1";
  auto response = service.api->Handle(request);
  if (response.status < 200 || response.status > 599) __builtin_trap();
  if (response.contentType == "application/json" &&
      tf::Json::parse(response.body, nullptr, false).is_discarded())
    __builtin_trap();
  return 0;
}
