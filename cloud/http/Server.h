#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/Config.h"

namespace tf::cloud {

class Storage;
class Mailer;
class Api;

// tilefall-cloud in-process: opens the storage, the outbox and the advertisements of the
// configuration, then serves HTTP on a few threads of one io_context. Usable from tests and
// from the game, which embeds it on 127.0.0.1.
class Server {
 public:
  explicit Server(Config config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving; returns the port (the chosen one when the port was 0).
  // Throws std::runtime_error when the address cannot be bound.
  unsigned short Start();
  void Stop();
  // Stops accepting and waits (at most `limit`) for the requests under way to be answered;
  // false when some were still running. Stop then ends the rest.
  bool Drain(std::chrono::milliseconds limit);
  // Blocks until Stop is called from another thread or a signal handler.
  void Wait();
  // Reads --tls-cert and --tls-key again for the connections accepted from now on; open ones
  // keep theirs. False, with the reason in `error`, when the new pair does not work (the old
  // one stays) or the service serves no TLS.
  bool ReloadTls(std::string& error);
  std::string BaseUrl() const;
  std::string BaseUrlFor(unsigned short port) const;
  const Config& Settings() const { return config_; }

 private:
  struct Impl;
  Config config_;
  std::unique_ptr<Storage> storage_;
  std::unique_ptr<Mailer> mailer_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tf::cloud
