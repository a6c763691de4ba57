/*
 * Feeds argument lists to the command line parser and checks the lifetime it stores or the reason
 * it gives. Each table row is run on a fresh Config, so no value leaks from one case to the next.
 */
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

}  // namespace
}  // namespace tf::cloud::test
