#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/Config.h"
#include "cloud/accounts/Accounts.h"
#include "cloud/ads/AdCatalog.h"
#include "cloud/http/Metrics.h"
#include "cloud/http/StaticSite.h"
#include "cloud/tree/TreeService.h"

namespace tf::cloud {

struct HttpRequest {
  std::string method, target, body, contentType, authorization;
  std::string remoteAddress;  // the client's: the peer's, or a trusted proxy's forwarded one
  // The headers the static site answers by.
  std::string acceptEncoding, ifNoneMatch, range, ifRange;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  int retryAfterSeconds = 0;  // sent as Retry-After when above 0
  // Headers beyond the usual ones, set last (a Cache-Control here replaces no-store).
  std::vector<std::pair<std::string, std::string>> headers{};
  // The bytes after `body` (a large file of the site), sent in pieces; its length counts.
  std::shared_ptr<FileTail> tail{};
  bool fromSite = false;  // an answer of the static site (one route in the metrics)
};

HttpResponse JsonError(int status, int code, const std::string& message);

// The HTTP API over accounts, the tree and advertisements: one request in, one response out,
// nothing kept between requests but what storage holds.
class Api {
 public:
  Api(const Config& config, Storage& storage, Mailer& mailer, AdCatalog ads);
  HttpResponse Handle(const HttpRequest& request) noexcept;
  // Handle, counted in the metrics and logged in one line (unless quiet) that holds the
  // client, the route, the status and the time, never a key, a token or an address; also
  // answers GET /metrics.
  HttpResponse Answer(const HttpRequest& request) noexcept;
  Metrics& Stats() { return metrics_; }
  // Requests being answered right now (for a stop that lets them finish).
  int InFlight() const { return inFlight_.load(); }
  // Once set, connections take no new requests (the service is stopping).
  void StartDraining() { draining_ = true; }
  bool Draining() const { return draining_.load(); }
  // Drops expired sessions and codes, a batch at a time so that the writer is never held long,
  // until none is left or `stop` is set.
  void Housekeeping(const std::atomic<bool>& stop) noexcept;
  // /healthz: 200 when the storage answers within a second, 503 otherwise.
  HttpResponse Health() noexcept;

 private:
  HttpResponse Route(const HttpRequest& request);
  HttpResponse Tree(const HttpRequest& request, const std::string& rest, const std::string& query);
  HttpResponse Ads(const HttpRequest& request, const std::string& rest);
  UserRecord Caller(const HttpRequest& request);

  const Config& config_;
  Storage& storage_;
  Metrics metrics_;
  CountingMailer mailer_;  // before the accounts, which send through it
  std::atomic<int> inFlight_{0};
  std::atomic<bool> draining_{false};
  Accounts accounts_;
  TreeService tree_;
  AdCatalog ads_;
  std::unique_ptr<StaticSite> site_;  // --web-root, when it is a folder
};

// Percent-decoding; `plusIsSpace` for query strings. False on a broken escape.
bool PercentDecode(std::string_view in, std::string& out, bool plusIsSpace);

}  // namespace tf::cloud
