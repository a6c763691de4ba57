/*
 * Builds the HTTP client first and the services on top of it, then takes them down in reverse,
 * since each is built on a reference to one made earlier.
 */
#include "platform/cloud/CloudServices.h"

namespace tf {

CloudServices::CloudServices(Context c, const std::string& baseUrl)
    : baseUrl_(baseUrl),
      http_(std::make_unique<HttpClient>(*c.posted)),
      auth_(std::make_unique<HttpAuthService>(*http_, baseUrl, c.dataDir, c.deviceId)),
      database_(std::make_unique<HttpCloudDatabase>(*auth_)),
      ads_(std::make_unique<HttpAdService>(*http_, baseUrl, *c.timers, *c.time,
                                           std::move(c.screenSize))) {}

// Delegates to build the clients, then takes a share of the service, which keeps it alive until
// the destructor lets go.
CloudServices::CloudServices(Context c, const std::string& baseUrl, std::shared_ptr<void> service,
                             std::string outbox)
    : CloudServices(std::move(c), baseUrl) {
  service_ = std::move(service);
  outbox_ = std::move(outbox);
}

CloudServices::~CloudServices() {
  // The clients first (their worker may be mid-request), then the service.
  ads_.reset();
  database_.reset();
  auth_.reset();
  http_.reset();
  service_.reset();
}

}  // namespace tf
