#include "cloud/Config.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <ostream>
#include <string_view>

namespace tf::cloud {

namespace {
bool ParseInt(std::string_view text, long long lo, long long hi, long long& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out >= lo && out <= hi;
}
}  // namespace

void PrintUsage(std::ostream& out) {
  out << "Usage: tilefall-cloud [options]\n"
         "Accounts, the progress tree database and house advertisements over HTTP/JSON.\n\n"
         "  --listen ADDRESS      address to listen on (default 127.0.0.1)\n"
         "  --port N              port (default 8080; 0 picks a free one and prints it)\n"
         "  --db sqlite:PATH      storage (default sqlite:tilefall-cloud.db)\n"
         "  --outbox DIR          folder for outgoing mail (default ./outbox)\n"
         "  --smtp URL            send mail through SMTP (smtp://host:587, smtps://host:465)\n"
         "  --smtp-from ADDRESS   sender address (required with --smtp)\n"
         "  --smtp-user NAME      SMTP user name\n"
         "  --smtp-password-file FILE  file holding the SMTP password\n"
         "  --smtp-require-tls    never send mail unencrypted\n"
         "  --public-url URL      base URL of verification links (default http://ADDRESS:PORT)\n"
         "  --tls-cert FILE       serve HTTPS with this PEM certificate chain\n"
         "  --tls-key FILE        and this PEM private key\n"
         "  --ads-dir DIR         house advertisements: DIR/ads.json and DIR/creatives/\n"
         "  --threads N           network threads, and as many request workers (default 4)\n"
         "  --max-body BYTES      largest request body (default 1048576)\n"
         "  --timeout SECONDS     time to receive one request (default 30)\n"
         "  --verification-lifetime SECONDS  how long a verification link works (default\n"
         "                        86400, one day)\n"
         "  --max-connections N   open client connections (default 1000); more wait\n"
         "  --max-signups N       e-mail sign-ups per client address and hour (default 20)\n"
         "  --max-hashing N       passwords hashed at once, 64 MiB each (default 4)\n"
         "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For names the client\n"
         "                        (repeatable; by default the peer is the client)\n"
         "  --quiet               print nothing but errors\n"
         "  --help                this text\n"
         "  --version             the service's version\n";
}

ParseResult ParseCommandLine(int argc, const char* const* argv, Config& config,
                             std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = "missing value after " + std::string(arg);
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](long long lo, long long hi, long long& out) {
      std::string_view v;
      if (!value(v)) return false;
      if (!ParseInt(v, lo, hi, out)) {
        error = "bad number for " + std::string(arg) + ": " + std::string(v);
        return false;
      }
      return true;
    };
    std::string_view v;
    long long n = 0;
    if (arg == "--help" || arg == "-h") return ParseResult::Help;
    if (arg == "--version") return ParseResult::Version;
    if (arg == "--quiet") {
      config.quiet = true;
    } else if (arg == "--listen") {
      if (!value(v)) return ParseResult::Error;
      config.listenAddress = v;
    } else if (arg == "--port") {
      if (!number(0, 65535, n)) return ParseResult::Error;
      config.port = static_cast<unsigned short>(n);
    } else if (arg == "--db") {
      if (!value(v)) return ParseResult::Error;
      config.db = v;
    } else if (arg == "--outbox") {
      if (!value(v)) return ParseResult::Error;
      config.outbox = v;
    } else if (arg == "--smtp") {
      if (!value(v)) return ParseResult::Error;
      config.smtpUrl = v;
    } else if (arg == "--smtp-from") {
      if (!value(v)) return ParseResult::Error;
      config.smtpFrom = v;
    } else if (arg == "--smtp-user") {
      if (!value(v)) return ParseResult::Error;
      config.smtpUser = v;
    } else if (arg == "--smtp-password-file") {
      if (!value(v)) return ParseResult::Error;
      config.smtpPasswordFile = v;
    } else if (arg == "--smtp-require-tls") {
      config.smtpRequireTls = true;
    } else if (arg == "--public-url") {
      if (!value(v)) return ParseResult::Error;
      config.publicUrl = v;
      while (!config.publicUrl.empty() && config.publicUrl.back() == '/')
        config.publicUrl.pop_back();
    } else if (arg == "--tls-cert") {
      if (!value(v)) return ParseResult::Error;
      config.tlsCert = v;
    } else if (arg == "--tls-key") {
      if (!value(v)) return ParseResult::Error;
      config.tlsKey = v;
    } else if (arg == "--ads-dir") {
      if (!value(v)) return ParseResult::Error;
      config.adsDir = v;
    } else if (arg == "--threads") {
      if (!number(1, 256, n)) return ParseResult::Error;
      config.threads = static_cast<int>(n);
    } else if (arg == "--max-body") {
      if (!number(1024, 64ll << 20, n)) return ParseResult::Error;
      config.maxBodyBytes = static_cast<std::size_t>(n);
    } else if (arg == "--timeout") {
      if (!number(1, 3600, n)) return ParseResult::Error;
      config.requestTimeoutSeconds = static_cast<int>(n);
    } else if (arg == "--verification-lifetime") {
      // Short lifetimes are for tests of expiry; a month is the most a mailed link should live.
      if (!number(1, 30 * 24 * 3600, n)) return ParseResult::Error;
      config.verificationCodeSeconds = static_cast<int>(n);
    } else if (arg == "--max-connections") {
      if (!number(1, 1 << 20, n)) return ParseResult::Error;
      config.maxConnections = static_cast<int>(n);
    } else if (arg == "--max-signups") {
      if (!number(1, 1 << 20, n)) return ParseResult::Error;
      config.maxSignUpsPerAddress = static_cast<int>(n);
    } else if (arg == "--max-hashing") {
      if (!number(1, 256, n)) return ParseResult::Error;
      config.maxConcurrentHashes = static_cast<int>(n);
    } else if (arg == "--trusted-proxy") {
      if (!value(v)) return ParseResult::Error;
      boost::system::error_code ec;
      auto address = boost::asio::ip::make_address(std::string(v), ec);
      if (ec) {
        error = "bad address for --trusted-proxy: " + std::string(v);
        return ParseResult::Error;
      }
      config.trustedProxies.push_back(address.to_string());
    } else {
      error = "unknown option " + std::string(arg) + " (see --help)";
      return ParseResult::Error;
    }
  }
  if (config.tlsCert.empty() != config.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return ParseResult::Error;
  }
  if (!config.smtpUrl.empty() && config.smtpFrom.empty()) {
    error = "--smtp needs --smtp-from";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

}  // namespace tf::cloud
