#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/beast/ssl.hpp>
#include <cstdio>

#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A self-signed P-256 certificate for 127.0.0.1, as PEM files.
void MakeCertificate(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  FILE* f = std::fopen(certFile.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(keyFile.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

class TlsTest : public CloudTest {
 protected:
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
  auto n = s.read_some(net::buffer(buf), ec);
  EXPECT_EQ(std::string(buf, n).find("200"), std::string::npos);
}

}  // namespace
}  // namespace tf::cloud::test
