/*
 * Checks HTTPS with real client connections. The first fixture configures the harness's own server
 * with a fresh certificate; the signal fixtures drop that server and launch the program as a
 * process on the same database, so that SIGHUP can be sent to it. What the service did is read
 * from two places: the handshake of a client that trusts a single certificate, and the lines in
 * err.log. Those lines add up over a test, so the expected counts grow with the reloads. Files
 * must be in place before the launch or the signal that makes the service read them.
 */
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <thread>

#include "CloudHarness.h"
#include "TestCertificate.h"

namespace tf::cloud::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

class TlsTest : public CloudTest {
 protected:
  // The path stays in cert_ because the test loads the same file as its client's sole trust.
  void Configure(Config& c) override {
    cert_ = (dir_ / "cert.pem").string();
    MakeCertificate(cert_, (dir_ / "key.pem").string());
    c.tlsCert = cert_;
    c.tlsKey = (dir_ / "key.pem").string();
  }
  std::string cert_;
};

TEST_F(TlsTest, ServesHttpsWithTheGivenCertificate) {
  net::io_context ioc;
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.load_verify_file(cert_);
  // This makes the handshake itself the check: ctx trusts nothing but cert_, so another
  // certificate makes handshake() throw and the test fail.
  ctx.set_verify_mode(net::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  beast::get_lowest_layer(stream).connect({net::ip::make_address("127.0.0.1"), port_});
  stream.handshake(net::ssl::stream_base::client);
  http::request<http::string_body> req(http::verb::post, "/v1/accounts", 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = R"({"email":"tls@example.com","password":"hunter22"})";
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  EXPECT_EQ(res.result_int(), 201u) << res.body();
  EXPECT_EQ(server_->BaseUrl().rfind("https://", 0), 0u);
}

TEST_F(TlsTest, PlainHttpToTheTlsPortGetsNoAnswer) {
  net::io_context ioc;
  net::ip::tcp::socket s(ioc);
  s.connect({net::ip::make_address("127.0.0.1"), port_});
  boost::system::error_code ec;
  net::write(s, net::buffer(std::string("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")), ec);
  char buf[256];
  // A closed connection sets ec and leaves n at 0, so the searched text is empty and the test
  // passes. TLS alert bytes pass as well; an HTTP status line with 200 does not.
  auto n = s.read_some(net::buffer(buf), ec);
  EXPECT_EQ(std::string(buf, n).find("200"), std::string::npos);
}

// The program itself, which gets the signals, with its standard error kept in err.log.
class SignalTest : public CloudTest {
 protected:
  // The order matters: the base class sets up the folder and database, the harness's server goes
  // away before the process takes over that database, and Prepare writes the files that Options
  // names before Launch. Setting port_ directs later requests to the process.
  void SetUp() override {
    CloudTest::SetUp();
    server_.reset();
    Prepare();
    port_ = process_.Launch(dbUrl_, Path("outbox"), Options(), Path("err.log"));
    ASSERT_NE(port_, 0) << "the service did not start";
  }
  virtual void Prepare() {}
  virtual std::vector<std::string> Options() { return {}; }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  // Lines of standard error that hold `text`.
  int Said(const std::string& text) {
    // The log is opened anew on each call, so lines written since the last call are counted. A
    // line that holds the text twice counts once.
    std::ifstream in(Path("err.log"));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }
  // Waits (a few seconds at most) for `done`.
  template <class Done>
  bool Eventually(Done done) {
    // 500 rounds of 10 ms are about five seconds, plus the time done() takes. The call after the
    // loop catches a condition that came true during the last sleep.
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  CloudProcess process_;
};

// Without TLS, SIGHUP is said to have nothing to reload and the service goes on.
TEST_F(SignalTest, SighupWithoutTlsLeavesTheServiceRunning) {
  process_.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Said("no TLS certificate to reload") == 1; }));
  EXPECT_EQ(Send("GET", "/healthz").status, 200);
}

// A certificate (A) in cert.pem and key.pem, which a test replaces before it sends SIGHUP.
class TlsReloadTest : public SignalTest {
 protected:
  void Prepare() override {
    MakeCertificate(Path("a.pem"), Path("a.key"));
    Install("a.pem", "a.key");
  }
  std::vector<std::string> Options() override {
    return {"--tls-cert", Path("cert.pem"), "--tls-key", Path("key.pem")};
  }
  // Without overwrite_existing the second Install of a test would throw, as cert.pem and key.pem
  // exist by then. The pair is replaced in two steps, so send the signal after this returns.
  void Install(const std::string& cert, const std::string& key) {
    std::filesystem::copy_file(Path(cert), Path("cert.pem"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(Path(key), Path("key.pem"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Whether a new connection's handshake succeeds trusting only `cert`: whether the service
  // presents it.
  bool Presents(const std::string& cert) {
    net::io_context ioc;
    net::ssl::context ctx(net::ssl::context::tls_client);
    ctx.load_verify_file(Path(cert));
    ctx.set_verify_mode(net::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
    beast::get_lowest_layer(stream).connect({net::ip::make_address("127.0.0.1"), port_});
    // The error code covers the handshake alone. connect() above throws when nobody listens, so
    // false means a refused certificate and not a dead service.
    beast::error_code ec;
    stream.handshake(net::ssl::stream_base::client, ec);
    return !ec;
  }
};

TEST_F(TlsReloadTest, SighupTakesTheNewCertificateAndKeepsTheOldOneWhenTheNewOneFails) {
  ASSERT_TRUE(Presents("a.pem"));
  // A connection made before the reloads, kept open across them.
  net::io_context ioc;
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.load_verify_file(Path("a.pem"));
  ctx.set_verify_mode(net::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> kept(ioc, ctx);
  beast::get_lowest_layer(kept).connect({net::ip::make_address("127.0.0.1"), port_});
  kept.handshake(net::ssl::stream_base::client);
  // Asks over the one kept connection; HTTP/1.1 leaves it open between calls. A new handshake here
  // would hide whether old connections survive a reload.
  auto ask = [&] {
    http::request<http::empty_body> req(http::verb::get, "/healthz", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(kept, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(kept, buffer, res);
    return res.result_int();
  };
  ASSERT_EQ(ask(), 200u);

  // Counted over the whole log: 1 after the broken file, 2 after the mismatched pair, and still 2
  // after the reload that succeeds.
  const std::string keptWord = "kept the TLS certificate in use";
  // A certificate file that is no certificate.
  std::ofstream(Path("cert.pem")) << "-----BEGIN CERTIFICATE-----\nnot one\n";
  process_.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Said(keptWord) == 1; })) << "no word of the failed reload";
  EXPECT_EQ(Said("cannot use the certificate"), 1);
  EXPECT_TRUE(Presents("a.pem"));

  // A certificate with another one's key.
  MakeCertificate(Path("b.pem"), Path("b.key"));
  Install("b.pem", "a.key");
  process_.Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Said(keptWord) == 2; }));
  // Also a total over both failures, so the first one, about the certificate, must not have named
  // the key file.
  EXPECT_EQ(Said("key.pem"), 1) << "the key is named";
  EXPECT_TRUE(Presents("a.pem"));

  // The renewed pair: new connections get it.
  Install("b.pem", "b.key");
  process_.Signal(SIGHUP);
  // The test waits on handshakes here, not on a log line. Once b.pem is presented, a client that
  // trusts a.pem alone must fail.
  EXPECT_TRUE(Eventually([&] { return Presents("b.pem"); }));
  EXPECT_FALSE(Presents("a.pem"));
  EXPECT_EQ(Said(keptWord), 2);
  EXPECT_EQ(ask(), 200u) << "the connection made before the reload";
}

}  // namespace
}  // namespace tf::cloud::test
