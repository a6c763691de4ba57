#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <thread>
#include <vector>

#include "CloudHarness.h"
#include "StoreSql.h"

namespace tf::cloud::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// How answers travel back: the worker that made one writes it, and what the socket does not
// take at once follows when the client reads.
class AnswersTest : public CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    me_ = Guest("answers-device");
    node_ = "/v1/tree/Users/answers-device";
  }

  // One keep-alive connection; `receiveBuffer` > 0 makes the client's socket buffer that small
  // (before the connection is made, so that the window the service sees is small too).
  struct Connection {
    Connection(net::io_context& ioc, unsigned short port, int receiveBuffer = 0) : socket(ioc) {
      socket.open(net::ip::tcp::v4());
      if (receiveBuffer > 0)
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                     sizeof receiveBuffer);
      socket.connect({net::ip::make_address("127.0.0.1"), port});
    }
    static std::string Request(const std::string& method, const std::string& target,
                               const std::string& token, bool close = false) {
      http::request<http::empty_body> req(http::string_to_verb(method), target, 11);
      req.set(http::field::host, "127.0.0.1");
      req.set(http::field::authorization, "Bearer " + token);
      if (close) req.keep_alive(false);
      std::ostringstream out;
      out << req;
      return out.str();
    }
    void Write(const std::string& bytes) { net::write(socket, net::buffer(bytes)); }
    http::response<http::string_body> Read() {
      http::response_parser<http::string_body> parser;
      parser.body_limit(64 << 20);
      http::read(socket, buffer, parser);
      return parser.release();
    }
    // True when the service closed the connection (within a few seconds).
    bool ClosedByTheService() {
      pollfd p{socket.native_handle(), POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      char c;
      return ::recv(socket.native_handle(), &c, 1, 0) == 0;
    }
    net::ip::tcp::socket socket;
    beast::flat_buffer buffer;
  };

  Account me_;
  std::string node_;
};

TEST_F(AnswersTest, AnAnswerLargerThanTheSocketTakesArrivesWholeAndTheConnectionGoesOn) {
  Json record = {{"Level", 3}, {"UserName", "Ann \"the\" \\ player"}};
  ASSERT_EQ(Send("PUT", node_, record.dump(), me_.access).status, 200);
  // A text of 6 MB, put in the store directly (a write may not make one): more than the
  // service's socket takes at once (at most 4 MB) with a client whose window is 1 kB. Only its
  // JSON is kept; the ordering column would not fit PostgreSQL's index.
  const std::string big(6 << 20, 'b');
  StoreSql(dbUrl_,
           "INSERT INTO nodes(path,parent,grandparent,name,key_class,key_int,parent_name,"
           "parent_key_class,parent_key_int,rank,num,txt,json) VALUES('" +
               node_.substr(9) + "/Big','" + node_.substr(9) +
               "','Users','Big',1,0,'answers-device',1,0,4,NULL,NULL,'\"" + big + "\"')");
  record["Big"] = big;

  net::io_context ioc;
  Connection c(ioc, port_, 1024);
  c.Write(Connection::Request("GET", node_, me_.access));
  // The client takes its time: the service's write cannot finish before it reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto whole = c.Read();
  ASSERT_EQ(whole.result_int(), 200u);
  EXPECT_EQ(Json::parse(whole.body())["value"], record);

  // The same connection serves the next request, a HEAD among them.
  c.Write(Connection::Request("HEAD", node_, me_.access));
  http::response_parser<http::empty_body> head;
  head.skip(true);
  http::read(c.socket, c.buffer, head);
  EXPECT_EQ(head.get().result_int(), 200u);
  EXPECT_EQ(head.get()[http::field::content_length], std::to_string(whole.body().size()));
  c.Write(Connection::Request("GET", node_ + "/UserName", me_.access));
  auto small = c.Read();
  EXPECT_EQ(small.result_int(), 200u);
  EXPECT_EQ(Json::parse(small.body())["value"], record["UserName"]);
}

TEST_F(AnswersTest, RequestsSentTogetherAreAnsweredInOrderAndCloseIsHonoured) {
  ASSERT_EQ(Send("PUT", node_, R"({"A":1,"B":2,"C":3})", me_.access).status, 200);
  net::io_context ioc;
  Connection c(ioc, port_);
  // All three in one write: the next request is already read when an answer goes out.
  c.Write(Connection::Request("GET", node_ + "/A", me_.access) +
          Connection::Request("GET", node_ + "/B", me_.access) +
          Connection::Request("GET", node_ + "/C", me_.access, true));
  for (int want : {1, 2, 3}) {
    auto res = c.Read();
    ASSERT_EQ(res.result_int(), 200u) << want;
    EXPECT_EQ(Json::parse(res.body())["value"], want);
    EXPECT_EQ(res.keep_alive(), want != 3);
  }
  EXPECT_TRUE(c.ClosedByTheService());
}

// The PostgreSQL pool's bound is a setting; workers beyond it wait for a connection.
class PgConnectionsTest : public CloudTest {
  void Configure(Config& c) override {
    c.threads = 8;
    c.pgConnections = 2;
  }
};

TEST_F(PgConnectionsTest, ThePoolKeepsToItsSizeAndWorkersBeyondItWait) {
  if (OnSqlite()) GTEST_SKIP() << "a PostgreSQL setting";
  auto metrics = Send("GET", "/metrics").body;
  EXPECT_NE(metrics.find("\ntilefall_storage_connections_max 2\n"), std::string::npos) << metrics;
  std::vector<Account> players;
  for (int i = 0; i < 8; ++i) players.push_back(Guest("pool-device-" + std::to_string(i)));
  std::vector<std::future<int>> writes;
  for (int i = 0; i < 8; ++i)
    writes.push_back(std::async(std::launch::async, [&, i] {
      return Send("PATCH", "/v1/tree/Users/pool-device-" + std::to_string(i),
                  R"({"Level":)" + std::to_string(i) + "}", players[i].access)
          .status;
    }));
  for (auto& w : writes) EXPECT_EQ(w.get(), 200);
  metrics = Send("GET", "/metrics").body;
  EXPECT_NE(metrics.find("\ntilefall_storage_connections_max 2\n"), std::string::npos) << metrics;
}

}  // namespace
}  // namespace tf::cloud::test
