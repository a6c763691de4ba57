/*
 * Checks how a method and a target are reduced to a route label, and how counted requests, mails
 * and gauges come out as a text page. No server is involved: one Metrics object is filled by
 * direct calls and then rendered. The page is searched for single lines, so the order of its
 * metrics is free.
 */
#include <gtest/gtest.h>

#include <string>

#include "cloud/http/Metrics.h"

namespace tf::cloud::test {
namespace {

TEST(MetricsTest, RoutesLeaveOutKeysCodesAndUnknownNames) {
  // The query, the tree path and the image name never reach the label. An unknown path or method
  // becomes "other", each on its own, so BREW on /healthz keeps its path. This bounds the number
  // of series whatever clients send.
  const struct {
    const char* method;
    const char* target;
    const char* route;
  } cases[] = {
      {"GET", "/v1/tree/Users/device-123?shallow=true", "GET /v1/tree/*"},
      {"PATCH", "/v1/tree", "PATCH /v1/tree/*"},
      {"GET", "/verify?code=abcdef", "GET /verify"},
      {"POST", "/v1/sessions/password", "POST /v1/sessions/password"},
      {"GET", "/v1/ads/images/creative-7.png", "GET /v1/ads/images/*"},
      {"POST", "/v1/ads/load", "POST /v1/ads/load"},
      {"POST", "/v1/ads/anything-else", "POST other"},
      {"GET", "/no/such/page", "GET other"},
      {"BREW", "/healthz", "other /healthz"},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteOf(c.method, c.target), c.route) << c.target;
}

TEST(MetricsTest, PageCountsRequestsLatencyRefusalsMailsAndGauges) {
  Metrics m;
  m.CountRequest("GET /healthz", 200, 0.0004);
  m.CountRequest("GET /healthz", 200, 0.02);
  // The 429 status is all that feeds the refusals line expected below; no separate call counts a
  // refusal.
  m.CountRequest("POST /v1/sessions/password", 429, 0.003);
  m.CountMail(true);
  m.CountMail(false);
  m.CountMail(true);
  m.AddGauge("tilefall_storage_connections_in_use", "Connections lent out.", [] { return 3.0; });
  const std::string page = m.Render();
  // The newline that ends each expected line pins the whole value: a count of 20 would not pass
  // for 2.
  for (const char* line : {
           "tilefall_http_requests_total{route=\"GET /healthz\",status=\"200\"} 2\n",
           "tilefall_rate_limit_refusals_total{route=\"POST /v1/sessions/password\"} 1\n",
           // Cumulative buckets: 0.4 ms is in every bucket, 20 ms from 25 ms up.
           "tilefall_http_request_duration_seconds_bucket{route=\"GET /healthz\",le=\"0.001\"} 1\n",
           "tilefall_http_request_duration_seconds_bucket{route=\"GET /healthz\",le=\"0.01\"} 1\n",
           "tilefall_http_request_duration_seconds_bucket{route=\"GET /healthz\",le=\"0.025\"} 2\n",
           "tilefall_http_request_duration_seconds_bucket{route=\"GET /healthz\",le=\"+Inf\"} 2\n",
           "tilefall_http_request_duration_seconds_count{route=\"GET /healthz\"} 2\n",
           "tilefall_mails_total{result=\"sent\"} 2\n",
           "tilefall_mails_total{result=\"failed\"} 1\n",
           "# TYPE tilefall_storage_connections_in_use gauge\ntilefall_storage_connections_in_use 3\n",
       })
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
}

}  // namespace
}  // namespace tf::cloud::test
