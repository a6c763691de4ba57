#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cloud/Config.h"

namespace tf::cloud::test {
namespace {

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tilefall-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "cloud.conf").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& text) { std::ofstream(path_) << text; }

  ParseResult Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tilefall-cloud");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), config_, error_);
  }

  std::filesystem::path dir_;
  std::string path_;
  Config config_;
  std::string error_;
};

TEST_F(ConfigFileTest, SettingsComeFromTheFileAndTheCommandLineOverridesThem) {
  Write(
      "# the service of the tests\n"
      "\n"
      "  listen = 0.0.0.0  \n"
      "port=9090\n"
      "db = sqlite:/var/lib/tilefall-cloud/cloud.db\n"
      "quiet = true\n"
      "smtp-require-tls = false\n"
      "trusted-proxy = 10.0.0.1\n"
      "web-root = /usr/share/tilefall-cloud/web\n"
      "web-isolation = true\n");
  ASSERT_EQ(Parse({"--config", path_, "--port", "7070"}), ParseResult::Run) << error_;
  EXPECT_EQ(config_.listenAddress, "0.0.0.0");
  EXPECT_EQ(config_.port, 7070);
  EXPECT_EQ(config_.db, "sqlite:/var/lib/tilefall-cloud/cloud.db");
  EXPECT_TRUE(config_.quiet);
  EXPECT_FALSE(config_.smtpRequireTls);
  ASSERT_EQ(config_.trustedProxies.size(), 1u);
  EXPECT_EQ(config_.trustedProxies[0], "10.0.0.1");
  EXPECT_EQ(config_.webRoot, "/usr/share/tilefall-cloud/web");
  EXPECT_TRUE(config_.webIsolation);
}

TEST_F(ConfigFileTest, BadSettingsStopTheStartNamingFileLineAndKey) {
  const struct {
    const char* file;
    const char* error;  // after "FILE:"
  } cases[] = {
      {"port = 80\nlisten-on = 0.0.0.0\n", "2: listen-on: unknown key"},
      {"port = eighty\n", "1: port: bad number"},
      {"port = 99999\n", "1: port: bad number"},
      {"\n\nthreads =\n", "3: threads: needs a value"},
      {"quiet = yes\n", "1: quiet: takes true or false"},
      {"web-isolation = on\n", "1: web-isolation: takes true or false"},
      {"port 80\n", "1: expected key = value"},
      {"= 80\n", "1: a value without a key"},
      {"config = other.conf\n", "1: config: not a setting"},
      {"trusted-proxy = proxy.example\n", "1: trusted-proxy: bad address"},
      {"port = 1\nsmtp = smtp://mail:587\n", "2: --smtp needs --smtp-from"},
      {"tls-cert = cert.pem\n", "1: --tls-cert and --tls-key go together"},
  };
  for (const auto& c : cases) {
    Write(c.file);
    config_ = Config{};
    error_.clear();
    EXPECT_EQ(Parse({"--config", path_}), ParseResult::Error) << c.file;
    EXPECT_NE(error_.find(path_ + ":" + c.error), std::string::npos) << c.file << error_;
  }
}

TEST_F(ConfigFileTest, AMissingFileIsNamed) {
  EXPECT_EQ(Parse({"--config", path_ + ".missing"}), ParseResult::Error);
  EXPECT_NE(error_.find(path_ + ".missing: cannot be read"), std::string::npos) << error_;
}

TEST_F(ConfigFileTest, ADatabasePasswordStaysOffTheCommandLine) {
  const struct {
    const char* db;
    bool refused;
  } cases[] = {
      {"postgresql://tilefall:secret@db.internal/tilefall", true},
      {"host=db.internal user=tilefall password=secret", true},
      {"postgresql://tilefall@db.internal/tilefall", false},
      {"sqlite:/var/lib/tilefall-cloud/a:b@c.db", false},
  };
  for (const auto& c : cases) {
    config_ = Config{};
    EXPECT_EQ(Parse({"--db", c.db}), c.refused ? ParseResult::Error : ParseResult::Run) << c.db;
  }
  // A file that only its owner reads may hold it.
  Write("db = postgresql://tilefall:secret@db.internal/tilefall\n");
  config_ = Config{};
  EXPECT_EQ(Parse({"--config", path_}), ParseResult::Run) << error_;
}

}  // namespace
}  // namespace tf::cloud::test
