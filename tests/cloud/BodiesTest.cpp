/*
 * Checks which request bodies the service accepts and how it answers HEAD. The first test sends a
 * write with varied content types and endings, then reads the node back, so a refusal must also
 * leave the store untouched. The second compares HEAD with GET for the same targets, then sends
 * both over one raw connection, because Send opens a new socket for each call.
 */
#include "CloudHarness.h"

namespace tf::cloud::test {
namespace {

class BodiesTest : public CloudTest {};

TEST_F(BodiesTest, OnlyAWholeJsonBodyOfTheJsonTypeIsTaken) {
  auto me = Guest("bodies-device");
  const std::string node = "/v1/tree/Users/bodies-device";
  struct Case {
    const char* what;
    std::string body, type;
    int status, code;
  };
  // The bodies with a NUL need an explicit length, as a plain literal would end at it: 7 bytes of
  // JSON, the NUL and 7 of garbage make 15. Code 0 is what Code() returns for an answer without an
  // error.
  const Case cases[] = {
      {"json", R"({"a":1})", "application/json", 200, 0},
      {"json with a charset", R"({"a":1})", "application/json; charset=utf-8", 200, 0},
      {"json in capitals", R"({"a":1})", "Application/JSON", 200, 0},
      {"a NUL and garbage after", std::string("{\"a\":1}\0garbage", 15), "application/json", 400,
       2},
      {"a NUL alone after", std::string("{\"a\":1}\0", 8), "application/json", 400, 2},
      {"trailing data", R"({"a":1} {"b":2})", "application/json", 400, 2},
      {"a form", "a=1", "application/x-www-form-urlencoded", 415, 2},
      {"text", R"({"a":1})", "text/plain", 415, 2},
      {"a type that starts like json", R"({"a":1})", "application/jsonp", 415, 2},
      {"no type", R"({"a":1})", "", 415, 2},
  };
  for (auto& c : cases) {
    // Clears what an accepted case wrote, or the read below would find it after a refused one.
    Send("DELETE", node, "", me.access);
    // The header given here replaces the application/json that Send sets for a body.
    auto r = Send("PATCH", node, c.body, me.access, {{"Content-Type", c.type}});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(r.Code(), c.code) << c.what;
    auto read = Send("GET", node, "", me.access).json["value"];
    EXPECT_EQ(read, c.status == 200 ? Json::parse(R"({"a":1})") : Json()) << c.what;
  }
  // Sign-ins are bodies too.
  auto form =
      Send("POST", "/v1/sessions/anonymous",
           Json{{"deviceId", "bodies-device"}, {"deviceSecret", "secret-0123456789abcdef"}}.dump(),
           "", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(form.status, 415);
}

TEST_F(BodiesTest, HeadAnswersHaveTheHeadersOfGetAndNoBody) {
  auto me = Guest("head-device");
  Send("PUT", "/v1/tree/Users/head-device/A", "7", me.access);
  struct Case {
    std::string target, token;
    int status;
  };
  const Case cases[] = {
      {"/healthz", "", 200},
      {"/v1/tree/Users/head-device/A", me.access, 200},
      {"/v1/tree/Users/head-device/A", "", 401},
      {"/nowhere", "", 404},
  };
  for (auto& c : cases) {
    auto get = Send("GET", c.target, "", c.token);
    auto head = Send("HEAD", c.target, "", c.token);
    EXPECT_EQ(head.status, c.status) << c.target;
    EXPECT_EQ(head.status, get.status) << c.target;
    EXPECT_EQ(head.contentType, get.contentType) << c.target;
    // HEAD must announce the size of the body that GET really sent, for error answers too.
    EXPECT_EQ(head.contentLength, std::to_string(get.body.size())) << c.target;
    EXPECT_TRUE(head.body.empty()) << c.target;
  }
  // The connection stays usable after a HEAD answer: nothing is left in it.
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket socket(ioc);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port_});
  // Outlives the loop because a read may take in bytes beyond the current answer, which belong to
  // the next one.
  beast::flat_buffer buffer;
  // HEAD goes first: a body wrongly sent after it would be read as the start of the GET answer and
  // fail to parse.
  for (auto verb : {http::verb::head, http::verb::get}) {
    http::request<http::empty_body> req(verb, "/healthz", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req);
    http::response_parser<http::string_body> parser;
    // Content-Length announces a body that never comes; without skip the read would wait for it.
    if (verb == http::verb::head) parser.skip(true);
    http::read(socket, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), 200u);
    if (verb == http::verb::get) {
      EXPECT_EQ(parser.get().body(), R"({"ok":true})");
    }
  }
}

}  // namespace
}  // namespace tf::cloud::test
