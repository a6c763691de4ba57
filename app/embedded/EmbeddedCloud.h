#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/cloud/CloudServices.h"

namespace tf {

// Starts tilefall-cloud inside the program on 127.0.0.1 (any free port), keeping its SQLite
// file and outbox in `cloudDir`, and returns the game's clients of it; the service stops with
// them. Its built-in advertisement shows the picture in `adImages` (the game's assets/ads);
// the links of the verification mails it puts in its outbox go to `announceLink` when given.
// Throws std::runtime_error when it cannot start.
using AnnounceLink = std::function<void(const std::string&)>;
std::unique_ptr<CloudServices> StartEmbeddedCloud(CloudServices::Context context,
                                                  const std::string& cloudDir,
                                                  const std::string& adImages = "",
                                                  AnnounceLink announceLink = {});

// The embedded service (`where` is "embedded"), kept in cloudDir with the pictures of
// assets/ads, or the clients of the service at the URL `where`. Throws std::runtime_error.
std::unique_ptr<CloudServices> OpenCloudServices(CloudServices::Context context,
                                                 const std::string& where,
                                                 const std::string& cloudDir,
                                                 const std::string& assets,
                                                 AnnounceLink announceLink = {});

}  // namespace tf
