#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/Config.h"

namespace tf::cloud::test {
namespace {

ParseResult Parse(std::vector<std::string> args, Config& config, std::string& error) {
  // The program name takes the place of argv[0]. It has to go in before the pointers are
  // collected, since an insertion may move the strings.
  args.insert(args.begin(), "tilefall-cloud");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), config, error);
}

TEST(ConfigTest, VerificationLifetimeIsTakenInRange) {
  // The rows sit on both edges of the range: 2592000 seconds (30 days) passes and 2592001 fails.
  // No option at all leaves the default of 86400.
  const struct {
    std::vector<std::string> args;
    ParseResult result;
    int seconds;        // the lifetime after a Run
    const char* error;  // part of the reason after an Error
  } cases[] = {
      {{}, ParseResult::Run, 24 * 3600, ""},
      {{"--verification-lifetime", "5"}, ParseResult::Run, 5, ""},
      {{"--verification-lifetime", "2592000"}, ParseResult::Run, 30 * 24 * 3600, ""},
      {{"--verification-lifetime", "0"}, ParseResult::Error, 0, "bad number"},
      {{"--verification-lifetime", "2592001"}, ParseResult::Error, 0, "bad number"},
      {{"--verification-lifetime", "5s"}, ParseResult::Error, 0, "bad number"},
      {{"--verification-lifetime"}, ParseResult::Error, 0, "missing value"},
  };
  for (const auto& c : cases) {
    Config config;
    std::string error;
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    ASSERT_EQ(Parse(c.args, config, error), c.result) << line;
    if (c.result == ParseResult::Run)
      EXPECT_EQ(config.verificationCodeSeconds, c.seconds) << line;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << line << ": " << error;
  }
}

TEST(ConfigTest, LimitsAreTakenFromTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // part of the reason, or "" for a Run
  } cases[] = {
      {{"--max-connections", "64", "--max-signups", "3", "--max-hashing", "2", "--trusted-proxy",
        "10.0.0.1", "--trusted-proxy", "::1", "--max-queued", "32", "--storage-timeout", "2500"},
       ""},
      {{"--max-queued", "0"}, "bad number"},
      {{"--storage-timeout", "99"}, "bad number"},
      {{"--max-connections", "0"}, "bad number"},
      {{"--max-hashing", "257"}, "bad number"},
      {{"--trusted-proxy", "proxy.example.org"}, "bad address"},
      {{"--trusted-proxy"}, "missing value"},
  };
  for (const auto& c : cases) {
    Config config;
    std::string error;
    auto result = Parse(c.args, config, error);
    EXPECT_EQ(result, *c.error ? ParseResult::Error : ParseResult::Run) << c.args[0];
    EXPECT_NE(error.find(c.error), std::string::npos) << c.args[0] << ": " << error;
    if (!*c.error) {
      EXPECT_EQ(config.maxConnections, 64);
      EXPECT_EQ(config.maxSignUpsPerAddress, 3);
      EXPECT_EQ(config.maxConcurrentHashes, 2);
      EXPECT_EQ(config.maxQueuedRequests, 32);
      EXPECT_EQ(config.storageTimeoutMs, 2500);
      EXPECT_EQ(config.trustedProxies, (std::vector<std::string>{"10.0.0.1", "::1"}));
    }
  }
}

TEST(ConfigTest, NetworkThreadsAndPgConnectionsFollowTheWorkersUnlessSet) {
  const struct {
    std::vector<std::string> args;
    int network, pg;    // after a Run
    const char* error;  // part of the reason, or "" for a Run
  } cases[] = {
      {{}, 1, 5, ""},
      {{"--threads", "1"}, 1, 2, ""},
      {{"--threads", "8"}, 2, 9, ""},
      {{"--threads", "32"}, 4, 33, ""},
      {{"--threads", "256"}, 4, 257, ""},
      {{"--threads", "32", "--network-threads", "12", "--pg-connections", "64"}, 12, 64, ""},
      {{"--network-threads", "0"}, 0, 0, "bad number"},
      {{"--network-threads", "257"}, 0, 0, "bad number"},
      {{"--pg-connections", "0"}, 0, 0, "bad number"},
      {{"--pg-connections", "1025"}, 0, 0, "bad number"},
      {{"--pg-connections"}, 0, 0, "missing value"},
  };
  for (const auto& c : cases) {
    Config config;
    std::string error;
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    auto result = Parse(c.args, config, error);
    ASSERT_EQ(result, *c.error ? ParseResult::Error : ParseResult::Run) << line;
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << line << ": " << error;
      continue;
    }
    EXPECT_EQ(NetworkThreads(config), c.network) << line;
    EXPECT_EQ(PgConnections(config), c.pg) << line;
  }
}

}  // namespace
}  // namespace tf::cloud::test
