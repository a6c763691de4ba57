/*
 * Checks the verification mail against a small SMTP server on its own thread, and against a port
 * where nobody listens. Each fixture points the service at its mail server through Configure. The
 * request thread and the SMTP thread share only the recorded text, which is read after a join.
 */
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

namespace net = boost::asio;

// A one-connection SMTP server that accepts one mail and keeps its text.
class FakeSmtp {
 public:
  FakeSmtp() : acceptor_(ioc_, {net::ip::make_address("127.0.0.1"), 0}) {
    // Starts in the constructor body, when every member exists, as Serve uses the text fields
    // declared after thread_.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeSmtp() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    if (thread_.joinable()) thread_.join();
  }
  unsigned short Port() const { return acceptor_.local_endpoint().port(); }
  // Waits for the SMTP session to end; the join also makes the text visible here without a lock.
  // Called before any client connects, it would block in accept, so a test should first check that
  // the mail was sent.
  std::string Data() {
    if (thread_.joinable()) thread_.join();
    return data_;
  }
  std::string Envelope() {
    if (thread_.joinable()) thread_.join();
    return envelope_;
  }

 private:
  void Serve() {
    boost::system::error_code ec;
    net::ip::tcp::socket s(ioc_);
    acceptor_.accept(s, ec);
    if (ec) return;
    // Lives for the whole session: read_until may fetch more than one line, and the surplus has to
    // stay for the next call.
    net::streambuf buf;
    auto say = [&](const std::string& line) { net::write(s, net::buffer(line + "\r\n"), ec); };
    auto line = [&] {
      net::read_until(s, buf, "\r\n", ec);
      std::istream in(&buf);
      std::string l;
      std::getline(in, l);
      // getline stops at the line feed and leaves the carriage return.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      return l;
    };
    say("220 fake");
    // All reads and writes share ec, so a dropped connection ends the session at the next check.
    while (!ec) {
      auto l = line();
      if (ec) break;
      auto verb = l.substr(0, 4);
      if (verb == "EHLO" || verb == "HELO") {
        say("250 fake");
      } else if (verb == "MAIL" || verb == "RCPT") {
        envelope_ += l + "\n";
        say("250 ok");
      } else if (verb == "DATA") {
        say("354 go on");
        // The mail text ends at a line holding a single dot, which is not stored.
        for (auto d = line(); !ec && d != "."; d = line()) data_ += d + "\n";
        say("250 queued");
      } else if (verb == "QUIT") {
        say("221 bye");
        break;
      } else {
        say("502 no");
      }
    }
  }

  net::io_context ioc_;
  net::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::string data_, envelope_;
};

class SmtpTest : public CloudTest {
 protected:
  // smtp_ was built with the fixture, before SetUp, so its port is already known here.
  void Configure(Config& c) override {
    c.smtpUrl = "smtp://127.0.0.1:" + std::to_string(smtp_.Port());
    c.smtpFrom = "noreply@example.org";
    c.publicUrl = "https://cloud.example.org";
  }
  FakeSmtp smtp_;
};

TEST_F(SmtpTest, TheVerificationMailGoesThroughSmtp) {
  auto a = SignUp("smtp@example.com");
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  auto data = smtp_.Data();
  EXPECT_NE(smtp_.Envelope().find("<noreply@example.org>"), std::string::npos);
  EXPECT_NE(smtp_.Envelope().find("<smtp@example.com>"), std::string::npos);
  EXPECT_NE(data.find("To: smtp@example.com"), std::string::npos) << data;
  auto at = data.find("https://cloud.example.org/verify?code=");
  ASSERT_NE(at, std::string::npos) << data;
  auto end = data.find_first_of("\r\n ", at);
  // Cuts off the public address and keeps the path from /verify on, which is then requested from
  // the local server.
  auto link = data.substr(at + std::string("https://cloud.example.org").size(),
                          end - at - std::string("https://cloud.example.org").size());
  EXPECT_EQ(Send("GET", link).status, 200);
  // With SMTP configured, the mail leaves no file in the outbox.
  EXPECT_EQ(OutboxCount(), 0);
}

class SmtpDownTest : public CloudTest {
 protected:
  void Configure(Config& c) override {
    // Binding to port 0 finds a free port number. The acceptor closes on return, so a later
    // connection to that port is refused.
    net::io_context ioc;
    net::ip::tcp::acceptor a(ioc, {net::ip::make_address("127.0.0.1"), 0});
    c.smtpUrl = "smtp://127.0.0.1:" + std::to_string(a.local_endpoint().port());  // closed now
    c.smtpFrom = "noreply@example.org";
  }
};

TEST_F(SmtpDownTest, AnUnreachableMailServerIsAGeneralFailure) {
  auto a = SignUp("down@example.com");
  auto r = Post("/v1/account/verification", Json::object(), a.access);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.Code(), 1);
}

}  // namespace
}  // namespace tf::cloud::test
