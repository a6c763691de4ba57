#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "cloud/mail/Mailer.h"

namespace tf::cloud {

// The service's counters for GET /metrics, in the Prometheus text format: requests by route
// and status, request latency by route (a histogram), mails sent and failed, and gauges read
// when the page is made (storage connections in use). Thread-safe; requests only add.
class Metrics {
 public:
  // Upper bounds of the latency buckets, in seconds.
  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   10};

  void CountRequest(std::string_view route, int status, double seconds);
  void CountMail(bool sent);
  // A value read at each page, e.g. the storage pool's connections in use.
  void AddGauge(std::string name, std::string help, std::function<double()> read);

  std::string Render() const;

 private:
  struct Latency {
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
  };
  struct Gauge {
    std::string help;
    std::function<double()> read;
  };
  mutable std::mutex mu_;
  std::map<std::pair<std::string, int>, std::uint64_t> requests_;
  std::map<std::string, Latency> latency_;
  std::map<std::string, Gauge> gauges_;
  std::atomic<std::uint64_t> mailsSent_{0}, mailsFailed_{0};
};

// Counts the mails that go through `inner`, sent or failed.
class CountingMailer final : public Mailer {
 public:
  CountingMailer(Mailer& inner, Metrics& metrics) : inner_(inner), metrics_(metrics) {}
  void Send(const Mail& mail) override {
    try {
      inner_.Send(mail);
    } catch (...) {
      metrics_.CountMail(false);
      throw;
    }
    metrics_.CountMail(true);
  }

 private:
  Mailer& inner_;
  Metrics& metrics_;
};

// The route of a request for metrics and logs: its path with keys, codes and queries left out
// ("/v1/tree/*", "/verify"), so that neither holds a player's data or a secret.
std::string RouteOf(std::string_view method, std::string_view target);

}  // namespace tf::cloud
