#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Json.h"
#include "platform/task/Future.h"

namespace tf {

class MainThreadQueue;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::string body;  // sent as application/json when not empty
  std::string bearer;
  // Runs on the worker with a successful (2xx) answer's parsed JSON, before the completion is
  // posted: taking a large answer apart there keeps it out of the frame that hears of it. (The
  // initialiser lets {method, url, body, bearer} leave it out without a warning.)
  std::function<void(Json&)> prepare = {};
};

struct HttpResponse {
  bool transportFailed = false;  // no answer: refused, timed out, reset, bad TLS
  int status = 0;
  std::string body;
  // A JSON body parsed on the worker (discarded when it is not valid JSON), so that a large
  // answer never costs the main thread a frame; empty for other bodies and answers made by
  // hand, which ParseServiceAnswer parses itself.
  std::optional<Json> json = std::nullopt;
};

// HTTP off the main thread: natively blocking libcurl on one worker thread (one handle reused so
// connections are kept alive), in the browser its fetch. Completions are posted to the engine's
// MainThreadQueue, so callers hear of them on the main thread between frames; the main thread
// never waits for the network.
class HttpClient {
 public:
  struct Options {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 10000;  // connect and transfer together
  };
  explicit HttpClient(MainThreadQueue& posted);
  HttpClient(MainThreadQueue& posted, Options options);
  // Aborts a transfer in progress and drops the requests not yet sent (their completions never
  // run); work given to RunOnWorker still runs, so that a session written last is kept.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void Send(HttpRequest request, std::function<void(HttpResponse)> done);
  // As Send; an answer longer than `maxBodyBytes` is cut off and fails as transportFailed.
  void SendCapped(HttpRequest request, std::size_t maxBodyBytes,
                  std::function<void(HttpResponse)> done);
  // Runs `work` on the worker, in order with the requests (file writes that must not stall a
  // frame).
  void RunOnWorker(std::function<void()> work);

 private:
  // libcurl on a worker thread natively (HttpClient.cpp), the browser's fetch in the web build
  // (platform/web/FetchHttpClient.cpp).
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The service's answer as a result: JSON on success; its error object {"error": {"code",
// "message"}} as a ServiceError; no answer at all as AuthError::NetworkRequestFailed (19).
// The rvalue form moves the worker's parsed JSON into the result instead of copying it.
Result<Json> ParseServiceAnswer(const HttpResponse& response);
Result<Json> ParseServiceAnswer(HttpResponse&& response);

// One key of a path, percent-encoded for a URL (unreserved characters stay as they are).
std::string PercentEncode(const std::string& text);

}  // namespace tf
