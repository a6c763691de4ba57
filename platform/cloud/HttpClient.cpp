/*
 * Runs HTTP requests one after another on a single worker thread and hands the outcomes back
 * through the main thread's queue. Public calls become jobs; Loop takes them in the order queued,
 * Perform drives the one curl handle, and the completion is posted. jobs_ and stopping_ are
 * guarded by mutex_, while the handle belongs to the worker from its start until the destructor
 * has joined it. The parsing functions then turn a response into JSON or a ServiceError.
 */
#include "platform/cloud/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <string_view>

#include "platform/services/AuthService.h"
#include "platform/task/MainThreadQueue.h"

namespace tf {
namespace {

struct Sink {
  std::string* body;
  size_t limit;  // 0: none
};

// Gets the body in pieces and refuses the piece that would pass the limit. With a limit of 10 and
// 8 bytes held, 2 more are accepted and 3 are not.
size_t Collect(char* data, size_t size, size_t count, void* out) {
  auto* sink = static_cast<Sink*>(out);
  // Returning less than was given makes curl abort the transfer.
  if (sink->limit && sink->body->size() + size * count > sink->limit) return 0;
  sink->body->append(data, size * count);
  return size * count;
}

// Lets the destructor abort a transfer that would otherwise run to its timeout.
int Progress(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpClient::HttpClient(MainThreadQueue& posted) : HttpClient(posted, Options{}) {}

HttpClient::HttpClient(MainThreadQueue& posted, Options options)
    : posted_(posted), options_(options) {
  // A function-local static, so curl's global setup happens once per process, before the first
  // handle is made, however many clients exist.
  static GlobalInit init;
  curl_ = curl_easy_init();
  worker_ = std::thread([this] { Loop(); });
}

HttpClient::~HttpClient() {
  {
    // Set under the mutex, so that the worker cannot check its wait condition, miss the change and
    // then sleep through the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    abort_ = true;
    std::erase_if(jobs_, [](const Job& j) { return !j.keep; });
  }
  wake_.notify_all();
  // The join waits for the kept jobs to finish; only then is the handle unused and free to be
  // cleaned up.
  worker_.join();
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

void HttpClient::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // The wait ends with an empty queue only when stopping, so kept jobs are drained before the
      // thread exits.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      if (stopping_ && !job.keep) continue;
    }
    // Run without the lock, so that Queue never waits for a transfer in progress.
    job.run();
  }
}

void HttpClient::Queue(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void HttpClient::RunOnWorker(std::function<void()> work) {
  Queue({std::move(work), true});
}

void HttpClient::Send(HttpRequest request, std::function<void(HttpResponse)> done) {
  SendCapped(std::move(request), 0, std::move(done));
}

void HttpClient::SendCapped(HttpRequest request, std::size_t maxBodyBytes,
                            std::function<void(HttpResponse)> done) {
  // A weak reference, so that a waiting completion does not keep the client's marker alive; it
  // expires with the client.
  std::weak_ptr<int> alive = alive_;
  Queue(
      {[this, alive, maxBodyBytes, request = std::move(request), done = std::move(done)]() mutable {
         HttpResponse response = Perform(request, maxBodyBytes);
         posted_.Post([alive, done = std::move(done), response = std::move(response)]() mutable {
           // The client (and the services above it) may be gone when the main thread
           // runs this.
           if (alive.lock()) done(std::move(response));
         });
       },
       false});
}

// Runs on the worker and blocks until the transfer ends. Failures are reported in the result:
// transportFailed with status 0 and an empty body.
HttpResponse HttpClient::Perform(const HttpRequest& request, std::size_t maxBodyBytes) {
  HttpResponse out;
  CURL* curl = static_cast<CURL*>(curl_);
  if (!curl) {
    out.transportFailed = true;
    return out;
  }
  // Clears the previous request's options but keeps open connections, which is what makes reusing
  // the handle worthwhile.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for timeouts, which is not sound in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
  // Certificates are checked for https (the defaults, stated so that nobody turns them off).
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  Sink sink{&out.body, maxBodyBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Lets curl refuse at once when the announced length is too large; Collect covers answers whose
  // length is not known beforehand.
  if (maxBodyBytes)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
  // Without this curl never calls Progress, and abort_ would have no effect on a running transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort_);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
      request.method == "PATCH") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // curl keeps the pointer and does not copy the body, so `request` must outlive the transfer.
    // This option alone would mean POST; the custom method set above keeps PUT or PATCH on the
    // wire.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  }
  std::string authorization;
  if (!request.bearer.empty()) {
    authorization = "Authorization: Bearer " + request.bearer;
    headers = curl_slist_append(headers, authorization.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    out.transportFailed = true;
    // Drops whatever part arrived before the failure, so that a cut-off answer is never taken for
    // a whole one.
    out.body.clear();
    return out;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // A prefix match, so "application/json; charset=utf-8" counts too. The last argument turns a
  // parse error into a discarded value instead of an exception.
  if (!out.body.empty() && type && std::string_view(type).starts_with("application/json"))
    out.json = Json::parse(out.body, nullptr, false);
  if (request.prepare && out.json && !out.json->is_discarded() && out.status >= 200 &&
      out.status < 300)
    request.prepare(*out.json);
  return out;
}

namespace {

// Status decides first, then the body. A 401 with {"error": {"code": 3}} gives code 3 and an empty
// message; a 502 with an HTML page gives Failure and "HTTP status 502".
Result<Json> AnswerOf(const HttpResponse& response, Json body) {
  if (response.status >= 200 && response.status < 300) {
    if (body.is_discarded()) return ServiceError{AuthError::Failure, "Malformed answer"};
    return body;
  }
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
  // An empty body becomes JSON null, not a parse error, so a 204 without content is a success.
  return AnswerOf(response,
                  response.body.empty() ? Json() : Json::parse(response.body, nullptr, false));
}

Result<Json> ParseServiceAnswer(HttpResponse&& response) {
  // `response` has a name and is therefore an lvalue here, so this calls the const overload and
  // does not recurse.
  if (response.transportFailed || !response.json) return ParseServiceAnswer(response);
  return AnswerOf(response, std::move(*response.json));
}

std::string PercentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would index outside `hex`. A space (0x20) becomes %20, a
  // slash (0x2F) %2F, and a two-byte UTF-8 letter two such groups.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tf
