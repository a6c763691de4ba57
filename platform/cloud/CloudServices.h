#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/HttpAdService.h"
#include "platform/cloud/HttpAuthService.h"
#include "platform/cloud/HttpClient.h"
#include "platform/cloud/HttpCloudDatabase.h"
#include "platform/core/Math.h"

namespace tf {

class GameTime;
class MainThreadQueue;
class TimerQueue;

// The game's three services over HTTP against one tilefall-cloud: a shared one at a URL, or
// one that the program runs in its own process (app/embedded starts it and hands it over).
class CloudServices {
 public:
  struct Context {
    MainThreadQueue* posted;
    TimerQueue* timers;
    const GameTime* time;
    std::string dataDir;  // the session and the device secret; empty keeps them in memory
    std::string deviceId;
    std::function<Vec2()> screenSize;
  };
  // Against the service at `baseUrl`.
  CloudServices(Context context, const std::string& baseUrl);
  // Against a service that this object keeps running (`service`, stopped after the clients
  // when this object goes), with its mail outbox.
  CloudServices(Context context, const std::string& baseUrl, std::shared_ptr<void> service,
                std::string outbox);
  ~CloudServices();

  HttpClient& Http() { return *http_; }
  HttpAuthService& Auth() { return *auth_; }
  HttpCloudDatabase& Database() { return *database_; }
  HttpAdService& Ads() { return *ads_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  // The outbox of the service kept by this object (empty for a shared service).
  const std::string& Outbox() const { return outbox_; }

 private:
  // Declared first so that the clients go before the service they talk to.
  std::shared_ptr<void> service_;
  std::string baseUrl_, outbox_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpAuthService> auth_;
  std::unique_ptr<HttpCloudDatabase> database_;
  std::unique_ptr<HttpAdService> ads_;
};

}  // namespace tf
