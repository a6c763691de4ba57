/*
 * Builds the three HTTP services around one shared HttpClient and tears them down in dependency
 * order. Open() chooses between a given URL and a server inside the process. For the latter,
 * Embedded() prepares the folder, starts the server and only then builds the clients, since they
 * need its address. The object owns that server until its clients are gone.
 */
#include "platform/cloud/CloudServices.h"

#include <sys/stat.h>

#include <filesystem>

#include "cloud/http/Server.h"

namespace tf {

CloudServices::CloudServices(Context c, const std::string& baseUrl)
    : baseUrl_(baseUrl),
      http_(std::make_unique<HttpClient>(*c.posted)),
      auth_(std::make_unique<HttpAuthService>(*http_, baseUrl, c.dataDir, c.deviceId)),
      database_(std::make_unique<HttpCloudDatabase>(*auth_)),
      ads_(std::make_unique<HttpAdService>(*http_, baseUrl, *c.timers, *c.time,
                                           std::move(c.screenSize))) {}

// The server must already be started: its address is read here, before it moves into server_.
CloudServices::CloudServices(Context c, std::unique_ptr<cloud::Server> server, std::string outbox)
    : CloudServices(std::move(c), server->BaseUrl()) {
  server_ = std::move(server);
  outbox_ = std::move(outbox);
}

std::unique_ptr<CloudServices> CloudServices::Embedded(Context context, const std::string& cloudDir,
                                                       const std::string& adImages,
                                                       AnnounceLink announceLink) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(cloudDir, ec);
  if (ec) throw std::runtime_error("cannot create " + cloudDir + ": " + ec.message());
  ::chmod(cloudDir.c_str(), 0700);  // accounts and mails with verification codes
  cloud::Config config;
  config.listenAddress = "127.0.0.1";
  // Port 0 lets the system pick a free port, so the address is settled only by Start().
  config.port = 0;
  config.db = "sqlite:" + (fs::path(cloudDir) / "cloud.db").string();
  config.outbox = (fs::path(cloudDir) / "outbox").string();
  config.builtInAdImages = adImages;
  config.announceLink = std::move(announceLink);
  config.threads = 2;
  config.quiet = true;
  auto server = std::make_unique<cloud::Server>(config);
  server->Start();
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<CloudServices>(
      new CloudServices(std::move(context), std::move(server), config.outbox));
}

std::unique_ptr<CloudServices> CloudServices::Open(Context context, const std::string& where,
                                                   const std::string& cloudDir,
                                                   const std::string& assets,
                                                   AnnounceLink announceLink) {
  namespace fs = std::filesystem;
  if (where == "embedded")
    return Embedded(std::move(context), cloudDir, (fs::path(assets) / "ads").string(),
                    std::move(announceLink));
  // Any other value is taken as the base URL as it stands.
  return std::make_unique<CloudServices>(std::move(context), where);
}

CloudServices::~CloudServices() {
  // The clients first (their worker may be mid-request), then the service.
  ads_.reset();
  // database_ was built on auth_, and auth_ on http_, so each goes before what it uses.
  database_.reset();
  auth_.reset();
  http_.reset();
  server_.reset();
}

}  // namespace tf
