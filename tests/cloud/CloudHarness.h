#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cloud/http/Server.h"
#include "platform/core/Json.h"

namespace tf::cloud::test {

struct Reply {
  int status = 0;
  std::string body;
  std::string contentType;
  std::string contentLength;
  std::string retryAfter;
  Json json;                                   // null when the body is not JSON
  std::map<std::string, std::string> headers;  // by lower-case name
  std::string Header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
  }
  int Code() const {
    return json.is_object() && json.contains("error") ? json["error"]["code"].get<int>() : 0;
  }
};

// The program tilefall-cloud as a process of its own (with real time, not the tests' clock).
class CloudProcess {
 public:
  CloudProcess() = default;
  CloudProcess(const CloudProcess&) = delete;
  CloudProcess& operator=(const CloudProcess&) = delete;
  ~CloudProcess() { Kill(); }

  // Starts it and waits for its port; 0 when it did not start. `more` are further options;
  // standard error goes to `errorFile` when one is named.
  unsigned short Launch(const std::string& db, const std::string& outbox,
                        const std::vector<std::string>& more = {},
                        const std::string& errorFile = "") {
    std::vector<std::string> args = {
        TILEFALL_CLOUD_PROGRAM, "--port", "0", "--db", db, "--outbox", outbox, "--threads", "4"};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return 0;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (!errorFile.empty()) {
        int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        if (err >= 0) dup2(err, STDERR_FILENO);
      }
      // Only the first line is read: later ones (verification links) must not end it.
      signal(SIGPIPE, SIG_IGN);
      execv(TILEFALL_CLOUD_PROGRAM, argv.data());
      _exit(127);
    }
    close(out[1]);
    // "tilefall-cloud: listening on http://127.0.0.1:PORT"
    FILE* in = fdopen(out[0], "r");
    char line[256] = {};
    bool started = fgets(line, sizeof line, in) != nullptr;
    fclose(in);
    std::string text = line;
    auto colon = text.rfind(':');
    if (!started || colon == std::string::npos) return 0;
    return static_cast<unsigned short>(std::stoi(text.substr(colon + 1)));
  }
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // SIGKILL: nothing of the process gets to run any more.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A real tilefall-cloud on 127.0.0.1 with a fresh SQLite file and outbox, and a small
// blocking HTTP client for it.
class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, the counter the tests within one. The
    // counter rises here, so process 4242 begins with directory tf-cloud-4242-0 and database
    // tf_cloud_test_4242_1.
    dir_ = std::filesystem::temp_directory_path() /
           ("tf-cloud-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // Process ids are reused, so an aborted run may have left this directory behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // With TILEFALL_CLOUD_TEST_PG (a libpq URI without a database, such as
    // postgresql://user@127.0.0.1:5432) every test gets a database of its own on that cluster.
    if (const char* pg = std::getenv("TILEFALL_CLOUD_TEST_PG"); pg && *pg) {
      pgBase_ = pg;
      pgName_ = "tf_cloud_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_);
      AdminSql("DROP DATABASE IF EXISTS " + pgName_);
      AdminSql("CREATE DATABASE " + pgName_);
      dbUrl_ = pgBase_ + "/" + pgName_;
    } else {
      dbUrl_ = "sqlite:" + (dir_ / "cloud.db").string();
    }
    StartServer();
  }
  void TearDown() override {
    // The server has to stop before its database and files go. FORCE then ends sessions that are
    // still open on the database.
    server_.reset();
    if (!pgName_.empty()) AdminSql("DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)");
    std::filesystem::remove_all(dir_);
  }
  bool OnSqlite() const { return pgName_.empty(); }

  // Statements of the harness itself, on fixed names made above.
  void AdminSql(const std::string& sql) {
    // A database cannot be dropped over a connection to itself, so these statements run from the
    // postgres database.
    PGconn* c = PQconnectdb((pgBase_ + "/postgres").c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    // Silences notices, such as the one DROP DATABASE IF EXISTS gives for a missing database.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
  }

  // StartServer calls this after setting its defaults, so an override wins. It runs again on every
  // restart, with dir_ already in place.
  virtual void Configure(Config&) {}

  void StartServer() {
    Config c;
    // Port 0 lets the system pick a free port; Start returns the one it got.
    c.port = 0;
    c.db = dbUrl_;
    c.outbox = (dir_ / "outbox").string();
    c.threads = 2;
    c.quiet = true;
    c.passwordCost = PasswordHashCost::Minimum();
    // The lambda holds this, so the server must not outlive the fixture. Server threads may read
    // now_ while a test moves it, hence the atomic.
    c.clock = [this] { return now_.load(); };
    Configure(c);
    server_ = std::make_unique<Server>(c);
    port_ = server_->Start();
  }
  // Database, outbox and now_ carry over, but the port may change. The old server is destroyed
  // first, so two never run on one database.
  void RestartServer() {
    server_.reset();
    StartServer();
  }

  using Headers = std::vector<std::pair<std::string, std::string>>;
  // `headers` are added last and replace the ones set before (Content-Type among them).
  Reply Send(const std::string& method, const std::string& target, const std::string& body = "",
             const std::string& token = "", const Headers& headers = {}) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket socket(ioc);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    if (req.method() == http::verb::unknown) req.method_string(method);
    req.set(http::field::host, "127.0.0.1");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    for (auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    req.prepare_payload();
    // The service may answer (413) and close before an oversized body is all sent.
    beast::error_code writeError;
    http::write(socket, req, writeError);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    if (req.method() == http::verb::head) parser.skip(true);
    http::read(socket, buffer, parser);
    auto& res = parser.get();
    Reply r;
    r.status = static_cast<int>(res.result_int());
    r.body = res.body();
    r.contentType = std::string(res[http::field::content_type]);
    r.contentLength = std::string(res[http::field::content_length]);
    r.retryAfter = std::string(res[http::field::retry_after]);
    for (const auto& field : res) {
      std::string name(field.name_string());
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      r.headers[name] = std::string(field.value());
    }
    r.json = Json::parse(r.body, nullptr, false);
    if (r.json.is_discarded()) r.json = nullptr;
    return r;
  }
  Reply Post(const std::string& target, const Json& body, const std::string& token = "") {
    return Send("POST", target, body.dump(), token);
  }

  struct Account {
    std::string userId, access, refresh;
  };
  // Records a failure but lets the test go on, with empty strings when the reply carries no
  // session.
  Account Tokens(const Reply& r) {
    EXPECT_TRUE(r.status == 200 || r.status == 201) << r.body;
    if (!r.json.is_object() || !r.json.contains("session")) return {};
    return {r.json["user"]["userId"], r.json["session"]["accessToken"],
            r.json["session"]["refreshToken"]};
  }
  Account Guest(const std::string& deviceId,
                const std::string& secret = "secret-0123456789abcdef") {
    return Tokens(
        Post("/v1/sessions/anonymous", {{"deviceId", deviceId}, {"deviceSecret", secret}}));
  }
  Account SignUp(const std::string& email, const std::string& password = "hunter22") {
    return Tokens(Post("/v1/accounts", {{"email", email}, {"password", password}}));
  }
  // The text of the newest mail in the outbox.
  std::string LastMail() {
    std::filesystem::path newest;
    // Newest means last in text order, so this relies on file names that sort by age. A missing
    // outbox directory throws.
    for (auto& e : std::filesystem::directory_iterator(dir_ / "outbox"))
      if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
    std::ifstream in(newest);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The verification link of the newest mail in the outbox.
  std::string LastLink() {
    std::string text = LastMail();
    auto at = text.find("/verify?code=");
    if (at == std::string::npos) return {};
    auto end = text.find_first_of("\r\n ", at);
    // The result starts at the path, so it can be passed to Send as a target. If the link ends the
    // mail, end is npos and substr takes the rest.
    return text.substr(at, end - at);
  }
  int OutboxCount() {
    if (!std::filesystem::exists(dir_ / "outbox")) return 0;
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_ / "outbox")) ++n;
    return n;
  }

  std::filesystem::path dir_;
  std::string dbUrl_, pgBase_, pgName_;
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
  std::atomic<std::int64_t> now_{1'800'000'000};
  static inline int counter_ = 0;
};

}  // namespace tf::cloud::test
