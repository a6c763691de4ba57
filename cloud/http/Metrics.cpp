/*
 * Collects counters under a mutex and writes them out as one Prometheus text page. CountRequest
 * feeds two maps, one by route and status and one by route alone, from which Render derives the
 * request, refusal and latency series. Mail counts are atomics outside the mutex, and gauges are
 * callbacks run while the page is made. RouteOf supplies the route names, reduced to a small fixed
 * set so that the maps stay small.
 */
#include "cloud/http/Metrics.h"

#include <cstdio>
#include <sstream>

namespace tf::cloud {

// The route becomes a label without escaping, so it must hold no quote, backslash or line break. A
// request of 0.03 s is added to the seven buckets from 0.05 to 10; one of 12 s fits none and shows
// only in count and sum.
void Metrics::CountRequest(std::string_view route, int status, double seconds) {
  std::lock_guard lock(mu_);
  ++requests_[{std::string(route), status}];
  auto& l = latency_[std::string(route)];
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) ++l.buckets[i];
  ++l.count;
  l.sum += seconds;
}

void Metrics::CountMail(bool sent) {
  (sent ? mailsSent_ : mailsFailed_).fetch_add(1, std::memory_order_relaxed);
}

// A second gauge of the same name replaces the first. `read` runs later with mu_ held, so it must
// not call back into this object's locking methods, and whatever it captures must live as long as
// it can be called.
void Metrics::AddGauge(std::string name, std::string help, std::function<double()> read) {
  std::lock_guard lock(mu_);
  gauges_[std::move(name)] = Gauge{std::move(help), std::move(read)};
}

namespace {
// Nine significant digits instead of a stream's default six, so a growing sum keeps its precision:
// 1234567 stays "1234567" rather than "1.23457e+06".
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
}  // namespace

std::string Metrics::Render() const {
  std::ostringstream out;
  std::lock_guard lock(mu_);
  out << "# HELP tilefall_http_requests_total Requests answered, by route and status.\n"
         "# TYPE tilefall_http_requests_total counter\n";
  for (const auto& [key, n] : requests_)
    out << "tilefall_http_requests_total{route=\"" << key.first << "\",status=\"" << key.second
        << "\"} " << n << "\n";
  out << "# HELP tilefall_rate_limit_refusals_total Requests refused by a rate limit (429).\n"
         "# TYPE tilefall_rate_limit_refusals_total counter\n";
  // Derived from the request counts with status 429, so refusals need no counter of their own.
  std::map<std::string, std::uint64_t> refusals;
  for (const auto& [key, n] : requests_)
    if (key.second == 429) refusals[key.first] += n;
  for (const auto& [route, n] : refusals)
    out << "tilefall_rate_limit_refusals_total{route=\"" << route << "\"} " << n << "\n";
  out << "# HELP tilefall_http_request_duration_seconds Time to answer a request, by route.\n"
         "# TYPE tilefall_http_request_duration_seconds histogram\n";
  for (const auto& [route, l] : latency_) {
    // Prometheus buckets are cumulative; each request was counted in every bucket it fits.
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
      out << "tilefall_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\""
          << Number(kBuckets[i]) << "\"} " << l.buckets[i] << "\n";
    // The last bucket is the full count, which takes in requests slower than the largest bound.
    out << "tilefall_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\"+Inf\"} "
        << l.count << "\n";
    out << "tilefall_http_request_duration_seconds_sum{route=\"" << route << "\"} " << Number(l.sum)
        << "\n";
    out << "tilefall_http_request_duration_seconds_count{route=\"" << route << "\"} " << l.count
        << "\n";
  }
  out << "# HELP tilefall_mails_total Verification mails handed to the outbox or SMTP, by result.\n"
         "# TYPE tilefall_mails_total counter\n"
      << "tilefall_mails_total{result=\"sent\"} " << mailsSent_.load() << "\n"
      << "tilefall_mails_total{result=\"failed\"} " << mailsFailed_.load() << "\n";
  for (const auto& [name, g] : gauges_) {
    out << "# HELP " << name << " " << g.help << "\n# TYPE " << name << " gauge\n"
        << name << " " << Number(g.read()) << "\n";
  }
  return out.str();
}

std::string RouteOf(std::string_view method, std::string_view target) {
  auto path = target.substr(0, target.find('?'));
  std::string route;
  if (path == "/v1/tree" || path.rfind("/v1/tree/", 0) == 0)
    route = "/v1/tree/*";
  else if (path.rfind("/v1/ads/images/", 0) == 0)
    route = "/v1/ads/images/*";
  else if (path == "/healthz" || path == "/metrics" || path == "/verify" ||
           path == "/v1/accounts" || path == "/v1/sessions/password" ||
           path == "/v1/sessions/anonymous" || path == "/v1/sessions/refresh" ||
           path == "/v1/sessions" || path == "/v1/account" || path == "/v1/account/verification" ||
           path == "/v1/ads/initialize" || path == "/v1/ads/load" || path == "/v1/ads/events")
    route = std::string(path);
  else
    route = "other";
  // Only the methods the API knows, so that a client cannot grow the label set.
  for (std::string_view known : {"GET", "HEAD", "PUT", "PATCH", "POST", "DELETE"})
    if (method == known) return std::string(method) + " " + route;
  return "other " + route;
}

}  // namespace tf::cloud
