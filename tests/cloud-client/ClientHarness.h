#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cloud/http/Server.h"
#include "platform/cloud/HttpAuthService.h"
#include "platform/cloud/HttpClient.h"
#include "platform/cloud/HttpCloudDatabase.h"
#include "platform/task/MainThreadQueue.h"
#include "platform/time/GameTime.h"
#include "platform/time/TimerQueue.h"

namespace tf::test {

// A real tilefall-cloud on 127.0.0.1 (any free port, fresh SQLite file and outbox) and the
// game's clients for it. The main thread's queue runs only in Pump(), as between frames.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tf-cloud-client-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    StartServer();
    StartClient();
  }
  void TearDown() override {
    StopClient();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartServer() {
    cloud::Config c;
    c.port = port_;  // 0 at first; a restarted service keeps its port
    c.db = DbUrl();
    c.outbox = (dir_ / "outbox").string();
    c.threads = 2;
    c.quiet = true;
    c.adsDir = adsDir_;
    c.passwordCost = cloud::PasswordHashCost::Minimum();
    c.clock = [this] { return serverNow_.load(); };
    server_ = std::make_unique<cloud::Server>(c);
    port_ = server_->Start();
  }
  // The service's database: a SQLite file of the test unless a test names another.
  virtual std::string DbUrl() const { return "sqlite:" + (dir_ / "cloud.db").string(); }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The game's client as after a start of the program with this data folder.
  void StartClient(const std::string& dataDir = "", const std::string& deviceId = kDevice) {
    http_ = std::make_unique<HttpClient>(posted_);
    auth_ =
        std::make_unique<HttpAuthService>(*http_, BaseUrl(), dataDir.empty() ? DataDir() : dataDir,
                                          deviceId, [this] { return clientNow_.load(); });
    db_ = std::make_unique<HttpCloudDatabase>(*auth_);
  }
  // As at the end of the program: the session file is written before the worker ends.
  void StopClient() {
    db_.reset();
    auth_.reset();
    http_.reset();
    posted_.RunAll();
  }
  void RestartClient() {
    StopClient();
    StartClient();
  }
  std::string DataDir() const { return (dir_ / "data").string(); }

  void Pump() {
    time_.Advance(1.0 / 60);
    timers_.RunDue();
    posted_.RunAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Runs the main thread until the future completes. The bound only keeps a broken client from
  // hanging the suite; nothing here depends on how long an answer takes.
  template <class T>
  Result<T> Await(const Future<T>& f) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!f.Done() && std::chrono::steady_clock::now() < giveUp) Pump();
    if (!f.Done()) {
      ADD_FAILURE() << "the operation never completed";
      return ServiceError{-1, "never completed"};
    }
    return f.Get();
  }
  template <class F>
  bool PumpUntil(F done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < giveUp) Pump();
    return done();
  }

  AuthUser SignUp(const std::string& email, const std::string& password = "hunter22") {
    auto r = Await(auth_->CreateUserWithEmailAndPasswordAsync(email, password));
    EXPECT_TRUE(r) << r.Error().code << " " << r.Error().message;
    return r ? r.Value() : AuthUser{};
  }
  AuthUser Guest() {
    auto r = Await(auth_->SignInAnonymouslyAsync());
    EXPECT_TRUE(r) << r.Error().code << " " << r.Error().message;
    return r ? r.Value() : AuthUser{};
  }
  // A blocking request from outside the game, with its own client (the test's own view).
  HttpResponse Raw(const std::string& method, const std::string& path, const std::string& token,
                   const std::string& body = "") {
    MainThreadQueue queue;
    HttpClient client(queue);
    std::optional<HttpResponse> answer;
    client.Send({method, BaseUrl() + path, body, token},
                [&](HttpResponse r) { answer = std::move(r); });
    while (!answer) {
      queue.RunAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return *answer;
  }
  // The verification link of the newest mail in the outbox ("/verify?code=...").
  std::string LastLink() {
    std::filesystem::path newest;
    for (auto& e : std::filesystem::directory_iterator(dir_ / "outbox"))
      if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
    std::string text = ReadFile(newest);
    auto at = text.find("/verify?code=");
    if (at == std::string::npos) return {};
    return text.substr(at, text.find_first_of("\r\n \"<>", at) - at);
  }
  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned Mode(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
  }

  static constexpr const char* kDevice = "0123456789abcdef0123456789abcdef";
  std::filesystem::path dir_;
  std::string adsDir_;  // the service's house advertisements; empty: the built-in ones
  std::unique_ptr<cloud::Server> server_;
  unsigned short port_ = 0;
  std::atomic<std::int64_t> serverNow_{1'800'000'000};
  std::atomic<std::int64_t> clientNow_{1'800'000'000};
  GameTime time_;
  TimerQueue timers_{time_};
  MainThreadQueue posted_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpAuthService> auth_;
  std::unique_ptr<HttpCloudDatabase> db_;
  static inline int counter_ = 0;
};

}  // namespace tf::test
