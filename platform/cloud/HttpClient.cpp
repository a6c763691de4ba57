/*
 * Carries out requests and other queued work one at a time on a single thread. Send and
 * RunOnWorker put jobs through Queue, Loop takes them in order, and Perform does the transfer and
 * parses the answer before it is posted to the main thread. The mutex guards the job list and the
 * stopping flag; the curl handle needs no guard, because only the worker uses it between the
 * thread's start and its join.
 */
#include "platform/cloud/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/services/AuthService.h"
#include "platform/task/MainThreadQueue.h"

namespace tf {
namespace {

// Where Collect gathers the body, with the most bytes it may hold in total.
struct Sink {
  std::string* body;
  size_t limit;  // 0: none
};

// With a limit of 1000 and 900 bytes held, a piece of 200 would make 1100 and is refused whole.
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

struct HttpClient::Impl {
  Impl(MainThreadQueue& posted, Options options) : posted(posted), options(options) {
    // The local static runs curl's global set-up once for all clients, before the first handle is
    // made. The thread starts last because Loop uses the fields set up before it.
    static GlobalInit init;
    curl = curl_easy_init();
    worker = std::thread([this] { Loop(); });
  }
  // Order matters: the flags are set and unsent requests dropped under the lock, the join waits
  // for the kept jobs, and only then is the handle freed, as a transfer may use it until the
  // thread ends.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      abort = true;
      std::erase_if(jobs, [](const Job& j) { return !j.keep; });
    }
    wake.notify_all();
    worker.join();
    if (curl) curl_easy_cleanup(curl);
  }
  struct Job {
    std::function<void()> run;
    bool keep;  // runs even when the client is being destroyed
  };
  void Loop();
  void Queue(Job job);
  HttpResponse Perform(const HttpRequest& request, std::size_t maxBodyBytes);

  MainThreadQueue& posted;
  Options options;
  CURL* curl = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;
  std::atomic<bool> abort{false};
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  std::thread worker;
};

HttpClient::HttpClient(MainThreadQueue& posted) : HttpClient(posted, Options{}) {}

HttpClient::HttpClient(MainThreadQueue& posted, Options options)
    : impl_(std::make_unique<Impl>(posted, options)) {}

HttpClient::~HttpClient() = default;

void HttpClient::Impl::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return stopping || !jobs.empty(); });
      // The wait ends with an empty list only when stopping, so the thread leaves after the
      // remaining kept jobs have run.
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
      if (stopping && !job.keep) continue;
    }
    // Runs without the lock, so other threads can queue work during a long transfer.
    job.run();
  }
}

void HttpClient::Impl::Queue(Job job) {
  {
    std::lock_guard lock(mutex);
    // Once destruction has begun new jobs are dropped, even those marked keep.
    if (stopping) return;
    jobs.push_back(std::move(job));
  }
  wake.notify_one();
}

void HttpClient::RunOnWorker(std::function<void()> work) {
  impl_->Queue({std::move(work), true});
}

void HttpClient::Send(HttpRequest request, std::function<void(HttpResponse)> done) {
  SendCapped(std::move(request), 0, std::move(done));
}

void HttpClient::SendCapped(HttpRequest request, std::size_t maxBodyBytes,
                            std::function<void(HttpResponse)> done) {
  std::weak_ptr<int> alive = impl_->alive;
  // The plain pointer is good on the worker, because ~Impl joins the thread before its fields go.
  // The posted completion can run later than that, so it relies on the weak token instead.
  Impl* impl = impl_.get();
  impl->Queue(
      {[impl, alive, maxBodyBytes, request = std::move(request), done = std::move(done)]() mutable {
         HttpResponse response = impl->Perform(request, maxBodyBytes);
         impl->posted.Post(
             [alive, done = std::move(done), response = std::move(response)]() mutable {
               // The client (and the services above it) may be gone when the main thread
               // runs this.
               if (alive.lock()) done(std::move(response));
             });
       },
       false});
}

HttpResponse HttpClient::Impl::Perform(const HttpRequest& request, std::size_t maxBodyBytes) {
  HttpResponse out;
  if (!curl) {
    out.transportFailed = true;
    return out;
  }
  // Clears the previous request's options but keeps open connections for reuse.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  // Certificates are checked for https (the defaults, stated so that nobody turns them off).
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  Sink sink{&out.body, maxBodyBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Stops early when the server announces a larger size; Collect catches answers that announce
  // none.
  if (maxBodyBytes)
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abort);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: application/json");
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
      request.method == "PATCH") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // curl does not copy this text, so request must outlive the transfer. The explicit size lets a
    // POST with an empty body send zero bytes, and CUSTOMREQUEST keeps PUT or PATCH from going out
    // as POST.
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
  // HTTP errors such as 404 do not come here, as curl reports them as completed transfers. The
  // body is cleared so that a partial answer is not mistaken for a whole one.
  if (rc != CURLE_OK) {
    out.transportFailed = true;
    out.body.clear();
    return out;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // Comparing only the start also accepts a type with parameters, such as "application/json;
  // charset=utf-8".
  if (!out.body.empty() && type && std::string_view(type).starts_with("application/json"))
    out.json = Json::parse(out.body, nullptr, false);
  // prepare changes out.json in place, while out.body keeps the text as received.
  if (request.prepare && out.json && !out.json->is_discarded() && out.status >= 200 &&
      out.status < 300)
    request.prepare(*out.json);
  return out;
}

}  // namespace tf
