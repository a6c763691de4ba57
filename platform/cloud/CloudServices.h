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

namespace cloud {
class Server;
}
class GameTime;
class MainThreadQueue;
class TimerQueue;

// The game's three services over HTTP against one tilefall-cloud: a shared one at a URL, or
// one embedded in the process on 127.0.0.1 (any free port) that keeps its SQLite file and
// outbox in `<dataDir>/cloud/`.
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
  // Starts the embedded service first. Throws std::runtime_error when it cannot start.
  // Its built-in advertisement shows the picture in `adImages` (the game's assets/ads); the
  // links of the verification mails it puts in its outbox go to `announceLink` when given.
  using AnnounceLink = std::function<void(const std::string&)>;
  static std::unique_ptr<CloudServices> Embedded(Context context, const std::string& cloudDir,
                                                 const std::string& adImages = "",
                                                 AnnounceLink announceLink = {});
  // The embedded service (`where` is "embedded"), kept in cloudDir with the pictures of
  // assets/ads, or the service at the URL `where`. Throws std::runtime_error.
  static std::unique_ptr<CloudServices> Open(Context context, const std::string& where,
                                             const std::string& cloudDir, const std::string& assets,
                                             AnnounceLink announceLink = {});
  ~CloudServices();

  HttpClient& Http() { return *http_; }
  HttpAuthService& Auth() { return *auth_; }
  HttpCloudDatabase& Database() { return *database_; }
  HttpAdService& Ads() { return *ads_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  // The embedded service's outbox (empty for a shared service).
  const std::string& Outbox() const { return outbox_; }

 private:
  CloudServices(Context context, std::unique_ptr<cloud::Server> server, std::string outbox);
  // Declared first so that the clients go before the service they talk to.
  std::unique_ptr<cloud::Server> server_;
  std::string baseUrl_, outbox_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpAuthService> auth_;
  std::unique_ptr<HttpCloudDatabase> database_;
  std::unique_ptr<HttpAdService> ads_;
};

}  // namespace tf
