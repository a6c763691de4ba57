// HttpClient in the browser: Emscripten's fetch, whose callbacks run on the main thread between
// frames (the page has no other thread). Completions still go through the main-thread queue, in
// the order the answers came, so callers see them exactly as natively. Requests go to the page's
// own origin; the browser's rules about cookies and other origins hold for them.
#include <emscripten/fetch.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/cloud/HttpClient.h"
#include "platform/task/MainThreadQueue.h"

namespace tf {

struct HttpClient::Impl {
  Impl(MainThreadQueue& posted, Options options) : posted(posted), options(options) {}

  struct Transfer {
    HttpRequest request;
    std::size_t maxBodyBytes = 0;
    std::function<void(HttpResponse)> done;
    std::weak_ptr<int> alive;
    Impl* impl = nullptr;
    std::vector<std::string> headerTexts;  // kept alive while the fetch runs
    std::vector<const char*> headers;
  };

  static void Finished(emscripten_fetch_t* fetch) {
    std::unique_ptr<Transfer> t(static_cast<Transfer*>(fetch->userData));
    HttpResponse out;
    // Status 0: no answer at all (refused, offline, aborted, timed out).
    if (fetch->status == 0) {
      out.transportFailed = true;
    } else if (t->maxBodyBytes && static_cast<std::size_t>(fetch->numBytes) > t->maxBodyBytes) {
      out.transportFailed = true;
    } else {
      out.status = fetch->status;
      out.body.assign(fetch->data, static_cast<std::size_t>(fetch->numBytes));
      std::size_t typeLength = emscripten_fetch_get_response_headers_length(fetch);
      std::string headers(typeLength + 1, '\0');
      emscripten_fetch_get_response_headers(fetch, headers.data(), headers.size());
      if (!out.body.empty() && IsJson(headers)) out.json = Json::parse(out.body, nullptr, false);
      if (t->request.prepare && out.json && !out.json->is_discarded() && out.status >= 200 &&
          out.status < 300)
        t->request.prepare(*out.json);
    }
    emscripten_fetch_close(fetch);
    if (t->alive.expired()) return;
    t->impl->posted.Post(
        [alive = t->alive, done = std::move(t->done), response = std::move(out)]() mutable {
          if (alive.lock()) done(std::move(response));
        });
  }

  // Whether the answer's headers (lines "name: value\r\n") say application/json.
  static bool IsJson(const std::string& headers) {
    std::size_t at = 0;
    while (at < headers.size()) {
      std::size_t end = headers.find('\n', at);
      if (end == std::string::npos) end = headers.size();
      std::string_view line(headers.data() + at, end - at);
      at = end + 1;
      constexpr std::string_view kName = "content-type:";
      if (line.size() < kName.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < kName.size() && match; ++i)
        match = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
      if (!match) continue;
      std::string_view value = line.substr(kName.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return value.starts_with("application/json");
    }
    return false;
  }

  void Start(std::unique_ptr<Transfer> t) {
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strncpy(attr.requestMethod, t->request.method.c_str(), sizeof(attr.requestMethod) - 1);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(options.totalTimeoutMs);
    t->headerTexts = {"Accept", "application/json"};
    const std::string& m = t->request.method;
    bool sendsBody = !t->request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
    if (sendsBody) {
      t->headerTexts.push_back("Content-Type");
      t->headerTexts.push_back("application/json");
      attr.requestData = t->request.body.data();
      attr.requestDataSize = t->request.body.size();
    }
    if (!t->request.bearer.empty()) {
      t->headerTexts.push_back("Authorization");
      t->headerTexts.push_back("Bearer " + t->request.bearer);
    }
    for (const std::string& h : t->headerTexts) t->headers.push_back(h.c_str());
    t->headers.push_back(nullptr);
    attr.requestHeaders = t->headers.data();
    attr.onsuccess = Finished;
    attr.onerror = Finished;
    Transfer* raw = t.release();
    attr.userData = raw;
    if (!emscripten_fetch(&attr, raw->request.url.c_str())) {
      // The fetch could not even start: an answer of no one, as a refused connection.
      std::unique_ptr<Transfer> failed(raw);
      posted.Post([alive = failed->alive, done = std::move(failed->done)]() mutable {
        HttpResponse none;
        none.transportFailed = true;
        if (alive.lock()) done(std::move(none));
      });
    }
  }

  MainThreadQueue& posted;
  Options options;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

HttpClient::HttpClient(MainThreadQueue& posted) : HttpClient(posted, Options{}) {}

HttpClient::HttpClient(MainThreadQueue& posted, Options options)
    : impl_(std::make_unique<Impl>(posted, options)) {}

// Fetches under way finish in the browser; their completions find the client gone and are
// dropped, as natively.
HttpClient::~HttpClient() = default;

void HttpClient::Send(HttpRequest request, std::function<void(HttpResponse)> done) {
  SendCapped(std::move(request), 0, std::move(done));
}

void HttpClient::SendCapped(HttpRequest request, std::size_t maxBodyBytes,
                            std::function<void(HttpResponse)> done) {
  auto t = std::make_unique<Impl::Transfer>();
  t->request = std::move(request);
  t->maxBodyBytes = maxBodyBytes;
  t->done = std::move(done);
  t->alive = impl_->alive;
  t->impl = impl_.get();
  impl_->Start(std::move(t));
}

// No worker here: the work (small file writes) runs on the main thread between frames, still in
// order with the completions.
void HttpClient::RunOnWorker(std::function<void()> work) {
  impl_->posted.Post(std::move(work));
}

}  // namespace tf
