#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cloud/accounts/Crypto.h"

namespace tf::cloud {

struct Config {
  std::string listenAddress = "127.0.0.1";
  unsigned short port = 8080;  // 0 picks a free port
  std::string db = "sqlite:tilefall-cloud.db";
  std::string outbox = "outbox";
  // SMTP instead of the outbox when smtpUrl is set; the password is read from a file so that
  // it shows neither in the process list nor in shell history.
  std::string smtpUrl, smtpFrom, smtpUser, smtpPasswordFile;
  bool smtpRequireTls = false;
  std::string publicUrl;        // base of the verification links; default http://address:port
  std::string tlsCert, tlsKey;  // PEM files; plain HTTP when empty
  std::string adsDir;           // house advertisements; built-in ones when empty
  std::string builtInAdImages;  // the built-in ones' pictures (the game's assets/ads), if any
  // The game's web build, served at / beside the API; none when empty or not a folder.
  std::string webRoot;
  // The site's answers isolate their origin (COOP and COEP), as a build with threads needs.
  bool webIsolation = false;
  int threads = 4;  // request workers
  // Threads that accept, read and parse requests; 0: a few, derived from `threads`
  // (NetworkThreads). The workers write their answers themselves.
  int networkThreads = 0;
  // PostgreSQL connections of the pool; 0: one per worker and one for housekeeping.
  int pgConnections = 0;
  std::size_t maxBodyBytes = 1 << 20;
  int requestTimeoutSeconds = 30;
  PasswordHashCost passwordCost = PasswordHashCost::Interactive();
  int accessTokenSeconds = 3600;
  int refreshTokenSeconds = 30 * 24 * 3600;
  int verificationCodeSeconds = 24 * 3600;
  int failureWindowSeconds = 15 * 60;
  int maxFailuresPerAccount = 10;
  int maxFailuresPerAddress = 100;
  int maxMailsPerAddress = 5;  // verification mails to one e-mail address per failure window
  int signUpWindowSeconds = 3600;
  int maxSignUpsPerAddress = 20;  // e-mail sign-ups from one client address per sign-up window
  int maxConcurrentHashes = 4;    // passwords hashed at once (64 MiB each); more wait
  int hashWaitSeconds = 10;       // how long a sign-in waits for its turn to hash, then 503
  // Peers whose X-Forwarded-For names the client (reverse proxies of this service).
  std::vector<std::string> trustedProxies;
  int maxConnections = 1000;  // open client connections; more wait to be accepted
  // Requests handed to the workers and not yet answered; more are answered 503 at once.
  int maxQueuedRequests = 256;
  int storageTimeoutMs = 15000;  // one database statement or connection, then 503
  bool quiet = false;
  // Where the outbox's verification links are told (its owner needs them); standard output
  // unless quiet when empty.
  std::function<void(const std::string&)> announceLink;
  // Seconds since the epoch; tests move it.
  std::function<std::int64_t()> clock;
};

// The network threads and PostgreSQL connections the settings give, defaults resolved.
int NetworkThreads(const Config& config);
int PgConnections(const Config& config);

enum class ParseResult { Run, Help, Version, Error };
// Fills `config` from the command line; on Error, `error` says why.
ParseResult ParseCommandLine(int argc, const char* const* argv, Config& config, std::string& error);
void PrintUsage(std::ostream& out);

}  // namespace tf::cloud
