/*
 * Gives the game its cloud clients, talking either to an HTTP service run inside this process or
 * to one at a given URL. For the first, the data folder is made, the server is configured and
 * started, and the clients are built on the address it reports and handed its ownership.
 */
#include "app/embedded/EmbeddedCloud.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "cloud/http/Server.h"

namespace tf {

std::unique_ptr<CloudServices> StartEmbeddedCloud(CloudServices::Context context,
                                                  const std::string& cloudDir,
                                                  const std::string& adImages,
                                                  AnnounceLink announceLink) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(cloudDir, ec);
  // A folder that already exists leaves ec clear, so a second start on the same data passes.
  if (ec) throw std::runtime_error("cannot create " + cloudDir + ": " + ec.message());
  ::chmod(cloudDir.c_str(), 0700);  // accounts and mails with verification codes
  cloud::Config config;
  config.listenAddress = "127.0.0.1";
  config.port = 0;
  config.db = "sqlite:" + (fs::path(cloudDir) / "cloud.db").string();
  config.outbox = (fs::path(cloudDir) / "outbox").string();
  config.builtInAdImages = adImages;
  config.announceLink = std::move(announceLink);
  config.threads = 2;
  config.quiet = true;
  auto server = std::make_shared<cloud::Server>(config);
  server->Start();
  // Asked only after Start: with port 0 the system picks the port when the server binds.
  const std::string baseUrl = server->BaseUrl();
  return std::make_unique<CloudServices>(std::move(context), baseUrl, std::move(server),
                                         config.outbox);
}

std::unique_ptr<CloudServices> OpenCloudServices(CloudServices::Context context,
                                                 const std::string& where,
                                                 const std::string& cloudDir,
                                                 const std::string& assets,
                                                 AnnounceLink announceLink) {
  namespace fs = std::filesystem;
  // Only this exact word selects the in-process service; any other value, even an empty one, is
  // passed on as the URL.
  if (where == "embedded")
    return StartEmbeddedCloud(std::move(context), cloudDir, (fs::path(assets) / "ads").string(),
                              std::move(announceLink));
  // cloudDir, assets and announceLink play no part here.
  return std::make_unique<CloudServices>(std::move(context), where);
}

}  // namespace tf
