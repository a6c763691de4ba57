#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "CloudHarness.h"
#include "StoreSql.h"

namespace tf::cloud::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A client connection whose reads give up after a while, so that a test can tell "no answer"
// from "an answer".
struct Client {
  Client(net::io_context& ioc, unsigned short port) : socket(ioc) {
    socket.connect({net::ip::make_address("127.0.0.1"), port});
  }
  // A socket already connected.
  Client(net::io_context& ioc, int fd) : socket(ioc) { socket.assign(net::ip::tcp::v4(), fd); }
  void Ask(const std::string& target) { Write(http::verb::get, target, ""); }
  void Post(const std::string& target, const std::string& json) {
    Write(http::verb::post, target, json);
  }
  void Write(http::verb method, const std::string& target, const std::string& json) {
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1");
    if (!json.empty()) req.set(http::field::content_type, "application/json");
    req.body() = json;
    req.prepare_payload();
    http::write(socket, req);
  }
  // The status of the answer, or 0 when none began within `wait`.
  int Answer(std::chrono::milliseconds wait) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (buffer.size() == 0 && ::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
    http::response<http::string_body> res;
    beast::error_code ec;
    http::read(socket, buffer, res, ec);
    return ec ? 0 : static_cast<int>(res.result_int());
  }
  net::ip::tcp::socket socket;
  beast::flat_buffer buffer;
};

class ConnectionCapTest : public CloudTest {
  void Configure(Config& c) override { c.maxConnections = 2; }
};

TEST_F(ConnectionCapTest, ANewClientIsAnsweredWhenAnOpenConnectionCloses) {
  // A route answered without the storage (404), so that a slow storage check cannot change
  // the answer: only whether one comes is in question.
  net::io_context ioc;
  auto first = std::make_unique<Client>(ioc, port_);
  Client second(ioc, port_);
  first->Ask("/nowhere");
  ASSERT_EQ(first->Answer(std::chrono::seconds(5)), 404);
  second.Ask("/nowhere");
  ASSERT_EQ(second.Answer(std::chrono::seconds(5)), 404);
  Client third(ioc, port_);  // the kernel takes it; the service does not, yet
  third.Ask("/nowhere");
  EXPECT_EQ(third.Answer(std::chrono::milliseconds(500)), 0);
  first.reset();
  EXPECT_EQ(third.Answer(std::chrono::seconds(10)), 404);
}

// The network threads keep running while nothing of theirs waits: here the one connection
// allowed has its request with a worker, so no accept is armed, and the housekeeping that runs
// at the start waits for the database to delete an expired session, so its timer is not set
// either. The worker answers and starts the connection's next read, which the network threads
// must still serve.
class OneConnectionTest : public CloudTest {
  void Configure(Config& c) override { c.maxConnections = 1; }
};

TEST_F(OneConnectionTest, ItIsServedAfterItsRequestWaitedWithNothingElseGoingOn) {
  if (!OnSqlite()) GTEST_SKIP() << "holds the SQLite file";
  server_.reset();
  StoreSql(dbUrl_,
           "INSERT INTO sessions(token_hash,user_id,family,kind,expires,used) "
           "VALUES ('old','gone','f',0,1000,0)");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "cloud.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  StartServer();
  net::io_context ioc;
  Client client(ioc, port_);
  // A guest sign-in writes, so it waits for the lock as the housekeeping does.
  client.Post("/v1/sessions/anonymous",
              R"({"deviceId":"idle-device","deviceSecret":"secret-0123456789abcdef"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(client.Answer(std::chrono::seconds(10)), 200);
  client.Ask("/nowhere");
  EXPECT_EQ(client.Answer(std::chrono::seconds(5)), 404);
}

// Out of descriptors, the service waits for one instead of spinning on the failed accept, and
// takes the waiting client when one frees. The service shares this process's limit, and every
// connection takes a descriptor on both ends.
class DescriptorTest : public CloudTest {
 protected:
  void SetUp() override {
    getrlimit(RLIMIT_NOFILE, &saved_);
    CloudTest::SetUp();
  }
  void TearDown() override {
    setrlimit(RLIMIT_NOFILE, &saved_);
    CloudTest::TearDown();
  }
  static double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  // Waits until no connection to the service is open on its side: a connection the client
  // closed is closed by the service a little later, and the descriptor it frees then would let
  // the accept succeed.
  bool WaitUntilNoConnectionIsOpen(std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (!AnyConnectionOpen()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool AnyConnectionOpen() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      auto portOf = [](const std::string& address) {
        return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
      };
      // 01 established, 08 close-wait: both still hold the service's descriptor.
      if ((state == "01" || state == "08") && (portOf(local) == port_ || portOf(remote) == port_))
        return true;
    }
    return false;
  }
  static std::vector<int> TakeEveryFreeDescriptor() {
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
    return taken;
  }
  rlimit saved_{};
};

TEST_F(DescriptorTest, OutOfDescriptorsTheAcceptWaitsAndTakesTheClientWhenOneFrees) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime probes memory through a pipe before it trusts a vtable; with no
  // descriptor left that probe fails and the vptr check reports any fresh virtual call as
  // "invalid vptr", at random moments of the service's threads.
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  ASSERT_EQ(Send("GET", "/nowhere").status, 404);
  ASSERT_TRUE(WaitUntilNoConnectionIsOpen(std::chrono::seconds(10)));
  // The waiting client's socket is made while descriptors are still there; it connects once
  // there are none left, so that the service's accept is the call that finds none.
  const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socketFd, 0);
  net::io_context ioc;
  Client waiting(ioc, socketFd);  // the reactor's own descriptors made now too
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) highest = fd;
  rlimit low = saved_;
  low.rlim_cur = static_cast<rlim_t>(highest + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor below the limit taken (also the holes below the highest open one).
  std::vector<int> fillers = TakeEveryFreeDescriptor();
  ASSERT_FALSE(fillers.empty());
  // Whatever the service's threads let go of meanwhile is taken too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int fd : TakeEveryFreeDescriptor()) fillers.push_back(fd);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(socketFd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  waiting.Ask("/nowhere");
  // The kernel took the connection; the service had no descriptor to accept it with.
  EXPECT_EQ(waiting.Answer(std::chrono::milliseconds(300)), 0);
  auto before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(CpuSeconds() - before, 0.2) << "the accept spins";
  // A freed descriptor lets the next accept take the waiting client.
  for (int fd : fillers) ::close(fd);
  EXPECT_EQ(waiting.Answer(std::chrono::seconds(10)), 404);
}

// --listen 0.0.0.0 takes connections on every address; the service still names itself by
// 127.0.0.1, which a browser on the machine can open.
class EveryAddressTest : public CloudTest {
  void Configure(Config& c) override { c.listenAddress = "0.0.0.0"; }
};

TEST_F(EveryAddressTest, ListensBeyond127001) {
  net::io_context ioc;
  net::ip::tcp::socket socket(ioc);
  // Loopback too, but not the address the service listens on by default.
  socket.connect({net::ip::make_address("127.0.0.2"), port_});
  Client client(ioc, socket.release());
  client.Ask("/healthz");
  EXPECT_EQ(client.Answer(std::chrono::seconds(5)), 200);
  EXPECT_EQ(server_->BaseUrl(), "http://127.0.0.1:" + std::to_string(port_));
}

}  // namespace
}  // namespace tf::cloud::test
