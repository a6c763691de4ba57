/*
 * Turns the server's command line, and a settings file it may name, into one Config, and prints
 * the help text. ParseCommandLine picks out --config, applies that file first and then runs the
 * remaining arguments through ParseOptions, so a later command line value replaces the file's.
 * File entries are rewritten as small argument arrays for the same ParseOptions, which gives both
 * sources one set of names and ranges. Checks that need several options at once come last, when
 * both sources are in. Errors travel as text in `error` beside a ParseResult, and a Config is
 * complete only when the result is Run.
 */
#include "cloud/Config.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <map>
#include <ostream>
#include <string_view>
#include <vector>

#include "cloud/ConfigFile.h"

namespace tf::cloud {

namespace {
// Accepts a decimal number only if it fills the whole text and lies in lo..hi, both ends included.
// from_chars skips no blanks and takes no plus sign, so " 80", "+80" and "80x" all fail, as do
// empty text and numbers too large for long long. `out` may already be overwritten when the range
// test fails, so use it only after true.
bool ParseInt(std::string_view text, long long lo, long long hi, long long& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && out >= lo && out <= hi;
}
}  // namespace

int NetworkThreads(const Config& config) {
  // Reading and parsing a request costs a fraction of answering it; more network threads than
  // that only take turns sleeping and waking, which cost the workers their cores.
  if (config.networkThreads > 0) return config.networkThreads;
  // Integer division, then the clamp: 4 workers give 1 thread, 12 give 3, 256 would give 64 and
  // are held to 4. With fewer than 4 workers the quotient is 0, and the lower bound keeps one
  // thread reading.
  return std::clamp(config.threads / 4, 1, 4);
}

// Zero or less counts as not set, and the number is then worked out from the workers: 4 threads
// give 5 connections. A set number is used as it is, even when it is below the thread count.
int PgConnections(const Config& config) {
  // A worker holds one connection at a time; housekeeping needs one beside them.
  return config.pgConnections > 0 ? config.pgConnections : config.threads + 1;
}

void PrintUsage(std::ostream& out) {
  // The defaults are typed into this text by hand, so a change to a default, or to the formulas in
  // NetworkThreads and PgConnections, has to be repeated here.
  out << "Usage: tilefall-cloud [options]\n"
         "Accounts, the progress tree database and house advertisements over HTTP/JSON.\n\n"
         "  --config FILE         settings from FILE, one `key = value` a line, the keys being\n"
         "                        these options without dashes (switches: true or false);\n"
         "                        options on the command line override them\n"
         "  --listen ADDRESS      address to listen on (default 127.0.0.1; 0.0.0.0 or :: for\n"
         "                        every interface)\n"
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
         "  --tls-key FILE        and this PEM private key; SIGHUP reads both again (a pair\n"
         "                        that does not work is logged and the old one kept)\n"
         "  --ads-dir DIR         house advertisements: DIR/ads.json and DIR/creatives/\n"
         "  --web-root DIR        serve the static site in DIR (the game's web build) at /,\n"
         "                        beside the API; a DIR that does not exist serves nothing\n"
         "  --web-isolation       the site's answers isolate their origin\n"
         "                        (Cross-Origin-Opener-Policy and -Embedder-Policy)\n"
         "  --threads N           request workers, which run the storage calls and password\n"
         "                        hashing and write the answers (default 4)\n"
         "  --network-threads N   threads that accept and read requests (default: a quarter\n"
         "                        of --threads, at least 1 and at most 4)\n"
         "  --pg-connections N    PostgreSQL connections at most (default: --threads + 1)\n"
         "  --max-body BYTES      largest request body (default 1048576)\n"
         "  --timeout SECONDS     time to receive one request (default 30)\n"
         "  --verification-lifetime SECONDS  how long a verification link works (default\n"
         "                        86400, one day)\n"
         "  --max-connections N   open client connections (default 1000); more wait\n"
         "  --max-queued N        requests waiting for or at the workers (default 256); more\n"
         "                        are answered 503 with Retry-After\n"
         "  --storage-timeout MS  longest wait for one database statement (default 15000),\n"
         "                        then 503\n"
         "  --max-signups N       e-mail sign-ups per client address and hour (default 20)\n"
         "  --max-hashing N       passwords hashed at once, 64 MiB each (default 4)\n"
         "  --trusted-proxy ADDRESS  a reverse proxy whose X-Forwarded-For names the client\n"
         "                        (repeatable; by default the peer is the client)\n"
         "  --quiet               print nothing but errors\n"
         "  --help                this text\n"
         "  --version             the service's version\n";
}

namespace {
// The options one after the other, without the checks that need all of them.
ParseResult ParseOptions(int argc, const char* const* argv, Config& config, std::string& error) {
  // Starts at 1 because slot 0 is the program name; ApplyConfigFile fills that slot too for its
  // made-up arguments. Options take effect as they are met, so after an error the earlier ones are
  // already in `config`.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Consumes the next argument by advancing the loop's own `i`, so the loop does not then read
    // the value as an option. The text is taken whatever it looks like, leading dashes included.
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = "missing value after " + std::string(arg);
        return false;
      }
      out = argv[++i];
      return true;
    };
    // Reads the value and checks its range in one step. Either failure has already filled `error`,
    // so callers only return ParseResult::Error.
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
      // Port 0 is let through because it asks for a free port; the upper limit is the largest port
      // number, which also makes the cast to unsigned short lossless.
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
    } else if (arg == "--web-root") {
      if (!value(v)) return ParseResult::Error;
      config.webRoot = v;
    } else if (arg == "--web-isolation") {
      config.webIsolation = true;
    } else if (arg == "--threads") {
      if (!number(1, 256, n)) return ParseResult::Error;
      config.threads = static_cast<int>(n);
    } else if (arg == "--network-threads") {
      if (!number(1, 256, n)) return ParseResult::Error;
      config.networkThreads = static_cast<int>(n);
    } else if (arg == "--pg-connections") {
      if (!number(1, 1024, n)) return ParseResult::Error;
      config.pgConnections = static_cast<int>(n);
    } else if (arg == "--max-body") {
      // From 1 KiB up to 64 MiB: 64 shifted left by 20 bits is 67108864 bytes.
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
    } else if (arg == "--max-queued") {
      if (!number(1, 1 << 20, n)) return ParseResult::Error;
      config.maxQueuedRequests = static_cast<int>(n);
    } else if (arg == "--storage-timeout") {
      // The unit is milliseconds, unlike --timeout: the range runs from a tenth of a second to one
      // hour.
      if (!number(100, 3600 * 1000, n)) return ParseResult::Error;
      config.storageTimeoutMs = static_cast<int>(n);
    } else if (arg == "--max-signups") {
      if (!number(1, 1 << 20, n)) return ParseResult::Error;
      config.maxSignUpsPerAddress = static_cast<int>(n);
    } else if (arg == "--max-hashing") {
      if (!number(1, 256, n)) return ParseResult::Error;
      config.maxConcurrentHashes = static_cast<int>(n);
    } else if (arg == "--trusted-proxy") {
      if (!value(v)) return ParseResult::Error;
      boost::system::error_code ec;
      // The overload with an error code reports bad text instead of throwing. Only numeric
      // addresses parse; a host name is refused, as nothing is looked up.
      auto address = boost::asio::ip::make_address(std::string(v), ec);
      if (ec) {
        error = "bad address for --trusted-proxy: " + std::string(v);
        return ParseResult::Error;
      }
      // Stores the library's own spelling rather than the typed one, so "0:0:0:0:0:0:0:1" becomes
      // "::1". Entries add up, so proxies from the file and from the command line are both kept.
      config.trustedProxies.push_back(address.to_string());
    } else {
      // ApplyConfigFile recognises this message by its first words, "unknown option"; change both
      // together.
      error = "unknown option " + std::string(arg) + " (see --help)";
      return ParseResult::Error;
    }
  }
  return ParseResult::Run;
}

// Options that take no value: `key = true` in a file sets them, `key = false` leaves them off.
bool IsSwitch(const std::string& key) {
  // Must list exactly the options that ParseOptions handles without calling value(). A switch left
  // out would be passed with "true" as a further argument, which ParseOptions rejects as an
  // unknown option, and the file's key would be reported as unknown.
  return key == "quiet" || key == "smtp-require-tls" || key == "web-isolation";
}

// The settings of a configuration file, each through the option of the same name. `where`
// receives, for each key set, its place in the file ("FILE:LINE").
ParseResult ApplyConfigFile(const std::string& path, Config& config, std::string& error,
                            std::map<std::string, std::string>& where) {
  std::vector<ConfigEntry> entries;
  try {
    // A file that cannot be used is reported by exception; it is turned into an ordinary error
    // result here, with its message unchanged.
    entries = ReadConfigFile(path);
  } catch (const ConfigFileError& e) {
    error = e.what();
    return ParseResult::Error;
  }
  for (const auto& e : entries) {
    const std::string at = path + ":" + std::to_string(e.line);
    const std::string option = "--" + e.key;
    std::string problem;
    // "help" and "version" would make ParseOptions return early with no error text, and the key
    // would pass as a setting. "config" is dealt with only in ParseCommandLine, so one file cannot
    // pull in another.
    if (e.key == "config" || e.key == "help" || e.key == "version" || e.key == "h") {
      problem = "not a setting";
    } else if (e.value.empty()) {
      problem = "needs a value";
    } else if (IsSwitch(e.key)) {
      if (e.value == "true") {
        const char* args[] = {"tilefall-cloud", option.c_str()};
        // The return value is not needed: ParseOptions fills `problem` on each of its errors, and
        // the test after this chain looks at that text alone.
        ParseOptions(2, args, config, problem);
      } else if (e.value != "false") {
        problem = "takes true or false, not " + e.value;
      }
    } else {
      const char* args[] = {"tilefall-cloud", option.c_str(), e.value.c_str()};
      ParseOptions(3, args, config, problem);
    }
    if (!problem.empty()) {
      if (problem.rfind("unknown option", 0) == 0) problem = "unknown key";
      error = at + ": " + e.key + ": " + problem;
      return ParseResult::Error;
    }
    where[e.key] = at;
  }
  return ParseResult::Run;
}

// A password inside a database address would show in the process list and shell history.
bool HasPassword(const std::string& db) {
  auto scheme = db.find("://");
  if (scheme != std::string::npos) {
    auto at = db.find('@', scheme + 3);
    return at != std::string::npos &&
           db.substr(scheme + 3, at - scheme - 3).find(':') != std::string::npos;
  }
  // Other forms, such as "host=... password=..." or "sqlite:PATH", are searched for the keyword
  // itself.
  return db.find("password=") != std::string::npos;
}
}  // namespace

// Fills `config` from file and command line and says whether to run, show help, show the version
// or stop with `error`. Options that appear in neither source keep the value the caller's Config
// came with.
ParseResult ParseCommandLine(int argc, const char* const* argv, Config& config,
                             std::string& error) {
  // The file first, so that the command line overrides it.
  std::map<std::string, std::string> fromFile;
  std::vector<const char*> rest = {argc > 0 ? argv[0] : "tilefall-cloud"};
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Answered in this first pass, before the file is opened, so asking for help works even when
    // the settings file is broken.
    if (arg == "--help" || arg == "-h") return ParseResult::Help;
    if (arg == "--version") return ParseResult::Version;
    if (arg == "--config") {
      if (i + 1 >= argc) {
        error = "missing value after --config";
        return ParseResult::Error;
      }
      // Only one path is kept: if --config is given twice, the last one is read and the other
      // ignored.
      configPath = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!configPath.empty() &&
      ApplyConfigFile(configPath, config, error, fromFile) == ParseResult::Error)
    return ParseResult::Error;
  // Taken after the file and before the command line, so that a difference later means the command
  // line changed the address. That is how a password in the file stays allowed while one typed as
  // an argument is refused.
  const std::string dbBefore = config.db;
  if (auto r = ParseOptions(static_cast<int>(rest.size()), rest.data(), config, error);
      r != ParseResult::Run)
    return r;
  if (config.db != dbBefore && HasPassword(config.db)) {
    error =
        "--db holds a password: keep it out of the command line (PGPASSWORD, PGPASSFILE or "
        "the configuration file)";
    return ParseResult::Error;
  }
  // A check that fails on settings of the file names where they are.
  auto place = [&](const char* key) {
    // Gives "FILE:LINE: " for a key the file set, and an empty string otherwise, so callers can
    // put it in front of their message without a test.
    auto it = fromFile.find(key);
    return it == fromFile.end() ? std::string() : it->second + ": ";
  };
  // Unequal when exactly one of the two is set; both or neither is fine. The place looked up is
  // that of the option that is present, as the absent one has no line to point to.
  if (config.tlsCert.empty() != config.tlsKey.empty()) {
    error = place(config.tlsCert.empty() ? "tls-key" : "tls-cert") +
            "--tls-cert and --tls-key go together";
    return ParseResult::Error;
  }
  // Checked only now because the two may come from different sources, say --smtp from the file and
  // --smtp-from from the command line. A sender without a server is accepted.
  if (!config.smtpUrl.empty() && config.smtpFrom.empty()) {
    error = place("smtp") + "--smtp needs --smtp-from";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

}  // namespace tf::cloud
