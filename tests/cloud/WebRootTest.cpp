// The static site of --web-root beside the API: which paths are served and how (types,
// pre-compressed files, caching, ranges), and that the API stays as it was.
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "CloudHarness.h"
#include "TestCertificate.h"

namespace tf::cloud::test {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr const char* kHtml = "text/html; charset=utf-8";
// 31536000 seconds are 365 days.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";

// Bytes that differ from place to place, so that a slice in the wrong place shows.
std::string Pattern(std::size_t size) {
  // i * 7919 alone repeats every 256 bytes, since only the remainder counts. i / 251 shifts it:
  // byte 0 is 0, and byte 256 is 1 where it would be 0 again. So a slice that is off by a round
  // number does not match.
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7919 + i / 251) % 256);
  return s;
}

// A web build as the game's looks, with traps beside it: hidden files, links out of the root,
// files named like API routes. The song is larger than one piece of a file answer.
class WebRootTest : public CloudTest {
 protected:
  void Configure(Config& c) override {
    // Must come first, as Write and the links below build their paths from site_.
    site_ = dir_ / "site";
    Write("index.html", "<!doctype html><title>Tilefall</title>");
    // The .gz and .br files hold plain text of their own, not compressed data. The body of an
    // answer thus tells which file was sent.
    Write("index.html.gz", "gzip bytes of the page");
    Write("index.html.br", "brotli bytes of the page");
    Write("sw.js", "self.addEventListener('fetch', () => {});");
    Write("manifest.webmanifest", R"({"name":"Tilefall"})");
    Write("game/tilefall.3fa2b9c1.wasm", Pattern(5000));
    Write("game/tilefall.3fa2b9c1.wasm.br", "brotli bytes of the program");
    Write("game/tilefall.3fa2b9c1.js", "var Module = {};");
    // Seven hexadecimal digits, one fewer than in the names above, to probe where a hash begins.
    Write("game/app.1234567.js", "short hash");
    Write("game/.secret", "hidden in a folder");
    Write("songs/song1.ogg", Pattern(song_));
    Write("style.css", "body{}");
    Write("icon.svg", "<svg/>");
    Write("LOGO.PNG", "png bytes");
    Write("blob.xyz", "unknown kind");
    Write("sub/index.html", "<p>sub</p>");
    fs::create_directories(site_ / "empty");
    Write(".hidden", "hidden");
    Write(".git/config", "[core]");
    // From here on the names collide with API routes, to prove that a file does not take over a
    // route.
    Write("healthz", "a file, not the health check");
    Write("metrics", "a file, not the metrics");
    Write("verify", "a file, not the verification page");
    Write("v1/accounts", "a file, not the accounts");
    Write("v1/other", "a file under the API's prefix");
    // Lands in dir_, next to the root. The links below and the dot-dot paths of the tests aim at
    // it, and its word "outside" is searched for in refusals.
    Write("../secret.txt", "outside the root");
    fs::create_symlink(dir_ / "secret.txt", site_ / "escape.txt");
    fs::create_directory_symlink(dir_, site_ / "escapedir");
    // A link that stays inside the root, which is to be served, unlike the two before it.
    fs::create_symlink(site_ / "game/tilefall.3fa2b9c1.js", site_ / "current.js");
    c.webRoot = site_.string();
    // Copied at this point, so a derived fixture has to set isolation_ before it calls this
    // method.
    c.webIsolation = isolation_;
  }
  // Creates the folders on the way and replaces a file that exists, which a test uses to play a
  // new build. Binary mode keeps the bytes as given.
  void Write(const std::string& rel, const std::string& content) {
    auto path = site_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  // A missing file reads as an empty string, so a mistyped name shows up as a body mismatch.
  std::string Read(const std::string& rel) {
    std::ifstream in(site_ / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  Reply Get(const std::string& target, const Headers& headers = {}) {
    return Send("GET", target, "", "", headers);
  }
  // The whole of what the service sends for `request` until it closes the connection.
  std::string Exchange(const std::string& request) {
    // A bare socket, so that bytes an HTTP client would drop or interpret stay visible. The
    // request has to ask for the connection to be closed, or the loop waits until the service
    // gives up on it.
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address("127.0.0.1"), port_});
    net::write(socket, net::buffer(request));
    std::string all;
    beast::error_code ec;
    char buf[65536];
    for (;;) {
      auto n = socket.read_some(net::buffer(buf), ec);
      // Appended before ec is looked at, so that bytes delivered together with an error are not
      // lost.
      all.append(buf, n);
      if (ec) break;
    }
    return all;
  }

  fs::path site_;
  bool isolation_ = false;
  // Three full pieces make 786432 bytes, which leaves 213571 for the last one. An odd size catches
  // an answer rounded to whole pieces.
  const std::size_t song_ = 1'000'003;  // a few pieces of 256 KiB and a bit
};

TEST_F(WebRootTest, PathsAreServedOnlyInsideTheRoot) {
  // 404 stands for a well-formed path with nothing to serve, hidden names and outward links
  // included; 400 for a path refused by its form, such as dot segments, backslashes, empty
  // segments or bad escapes. Escapes are decoded before the check: %6D is m and finds its file,
  // %2egit is .git and gets 404, and %2e%2e is .. and gets 400.
  const struct {
    const char* target;
    int status;
    const char* type;  // for 200
    const char* file;  // the body of a 200
  } cases[] = {
      {"/", 200, kHtml, "index.html"},
      {"/index.html", 200, kHtml, "index.html"},
      {"/index.html?v=3", 200, kHtml, "index.html"},
      {"/sub/", 200, kHtml, "sub/index.html"},
      {"/game/tilefall.3fa2b9c1.wasm", 200, "application/wasm", "game/tilefall.3fa2b9c1.wasm"},
      {"/game/tilefall.3fa2b9c1.js", 200, "text/javascript", "game/tilefall.3fa2b9c1.js"},
      {"/ga%6De/tilefall.3fa2b9c1.js", 200, "text/javascript", "game/tilefall.3fa2b9c1.js"},
      {"/manifest.webmanifest", 200, "application/manifest+json", "manifest.webmanifest"},
      {"/sw.js", 200, "text/javascript", "sw.js"},
      {"/songs/song1.ogg", 200, "audio/ogg", "songs/song1.ogg"},
      {"/style.css", 200, "text/css", "style.css"},
      {"/icon.svg", 200, "image/svg+xml", "icon.svg"},
      {"/LOGO.PNG", 200, "image/png", "LOGO.PNG"},
      {"/blob.xyz", 200, "application/octet-stream", "blob.xyz"},
      {"/current.js", 200, "text/javascript", "game/tilefall.3fa2b9c1.js"},  // a link inside
      {"/sub", 301, "", ""},
      {"/missing.js", 404, "", ""},
      {"/index.html/", 404, "", ""},
      {"/empty/", 404, "", ""},  // a folder is not listed
      {"/empty", 404, "", ""},
      {"/escape.txt", 404, "", ""},  // links out of the root
      {"/escapedir/secret.txt", 404, "", ""},
      {"/.hidden", 404, "", ""},
      {"/.git/config", 404, "", ""},
      {"/%2egit/config", 404, "", ""},
      {"/game/.secret", 404, "", ""},
      {"/../secret.txt", 400, "", ""},
      {"/game/../../secret.txt", 400, "", ""},
      {"/%2e%2e/secret.txt", 400, "", ""},
      {"/game/%2E%2E/%2e%2e/secret.txt", 400, "", ""},
      {"/game/..%2f..%2fsecret.txt", 400, "", ""},
      {"/./index.html", 400, "", ""},
      {"//etc/passwd", 400, "", ""},
      {"/%2fetc/passwd", 400, "", ""},
      {"/game%5c..%5c..%5csecret.txt", 400, "", ""},
      {"/index.html%00.js", 400, "", ""},
      {"/%zz", 400, "", ""},
  };
  for (const auto& c : cases) {
    auto r = Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target << ": " << r.body;
    // Asked of all answers, the redirect and the refusals included.
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff") << c.target;
    if (c.status == 200) {
      EXPECT_EQ(r.contentType, c.type) << c.target;
      EXPECT_EQ(r.body, Read(c.file)) << c.target;
    } else if (c.status == 301) {
      // The slash matters to a browser: relative links in the page resolve below /sub/ and not
      // beside it.
      EXPECT_EQ(r.Header("location"), std::string(c.target) + "/");
    } else {
      // The service's usual refusals: nothing of the file, nothing of the path.
      EXPECT_EQ(r.Code(), c.status == 404 ? 6 : 2) << c.target << ": " << r.body;
      // "outside" occurs in secret.txt, so finding it would mean that the file leaked into the
      // refusal.
      EXPECT_EQ(r.body.find("outside"), std::string::npos) << c.target;
    }
  }
}

TEST_F(WebRootTest, PreCompressedFilesGoToTheClientsThatAcceptThem) {
  // The highest weight wins, and br wins a tie. q=0 rules an encoding out, * stands for those not
  // named, and an unreadable weight drops its entry: "br;q=high, gzip;q=0.1" gives gzip. The
  // program has no .gz beside it, so a client that takes gzip alone gets the plain file.
  const struct {
    const char* target;
    const char* accept;  // nullptr: no Accept-Encoding
    const char* encoding;
    const char* file;
  } cases[] = {
      {"/", nullptr, "", "index.html"},
      {"/", "gzip", "gzip", "index.html.gz"},
      {"/", "GZIP", "gzip", "index.html.gz"},
      {"/", "x-gzip", "gzip", "index.html.gz"},
      {"/", "br", "br", "index.html.br"},
      {"/", "gzip, deflate, br", "br", "index.html.br"},
      {"/", "br;q=0.5, gzip", "gzip", "index.html.gz"},
      {"/", "br;q=0, gzip;q=0", "", "index.html"},
      {"/", "gzip;q=0", "", "index.html"},
      {"/", "br ; q=0.000, gzip ; q=0.001", "gzip", "index.html.gz"},
      {"/", "*", "br", "index.html.br"},
      {"/", "*;q=0.2, br;q=0", "gzip", "index.html.gz"},
      {"/", "br;q=high, gzip;q=0.1", "gzip", "index.html.gz"},
      {"/", "identity", "", "index.html"},
      {"/", "deflate", "", "index.html"},
      {"/game/tilefall.3fa2b9c1.wasm", "gzip", "", "game/tilefall.3fa2b9c1.wasm"},
      {"/game/tilefall.3fa2b9c1.wasm", "gzip, br", "br", "game/tilefall.3fa2b9c1.wasm.br"},
  };
  for (const auto& c : cases) {
    Headers h;
    // nullptr leaves the header out altogether, as a client that knows nothing of encodings would.
    if (c.accept) h.emplace_back("Accept-Encoding", c.accept);
    auto r = Get(c.target, h);
    const std::string what = std::string(c.target) + " " + (c.accept ? c.accept : "(none)");
    ASSERT_EQ(r.status, 200) << what;
    EXPECT_EQ(r.Header("content-encoding"), c.encoding) << what;
    EXPECT_EQ(r.body, Read(c.file)) << what;
    // The length is that of the file sent, not of the uncompressed one.
    EXPECT_EQ(r.contentLength, std::to_string(r.body.size())) << what;
    // Expected on the plain answer too. Otherwise a shared cache could hand one client's encoding
    // to another that cannot read it.
    EXPECT_EQ(r.Header("vary"), "Accept-Encoding") << what;
    // The type is the file's, whatever the encoding.
    EXPECT_EQ(r.contentType, std::string(c.target) == "/" ? kHtml : "application/wasm") << what;
  }
  // Each encoding is a representation of its own.
  EXPECT_NE(Get("/", {{"Accept-Encoding", "br"}}).Header("etag"), Get("/").Header("etag"));
  // A song: already compressed, nothing beside it, nothing to vary.
  EXPECT_EQ(Get("/songs/song1.ogg", {{"Accept-Encoding", "gzip, br"}}).Header("vary"), "");
}

TEST_F(WebRootTest, HashedNamesAreKeptForGoodAndTheRestRevalidated) {
  // The requested name decides, not the file behind it: current.js links to a hashed file and is
  // still revalidated, since the link may point elsewhere tomorrow.
  const struct {
    const char* target;
    const char* cacheControl;
  } cases[] = {
      {"/game/tilefall.3fa2b9c1.wasm", kImmutable},
      {"/game/tilefall.3fa2b9c1.js", kImmutable},
      {"/", "no-cache"},
      {"/index.html", "no-cache"},
      {"/sw.js", "no-cache"},
      {"/manifest.webmanifest", "no-cache"},
      {"/songs/song1.ogg", "no-cache"},
      {"/game/app.1234567.js", "no-cache"},  // seven digits are no hash
      {"/current.js", "no-cache"},           // a name that moves to the next build
  };
  for (const auto& c : cases) {
    auto r = Get(c.target);
    ASSERT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.Header("cache-control"), c.cacheControl) << c.target;
    EXPECT_FALSE(r.Header("etag").empty()) << c.target;
  }
  // The API's answers are not cached at all, as before.
  EXPECT_EQ(Get("/healthz").Header("cache-control"), "no-store");
}

TEST_F(WebRootTest, AKnownETagIsAnswered304UntilTheFileChanges) {
  auto first = Get("/");
  const std::string etag = first.Header("etag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(Get("/").Header("etag"), etag) << "the same file, the same tag";
  // If-None-Match compares weakly, so the W/ prefix makes no difference. A list matches when one
  // of its tags does, and * matches whatever version exists.
  const struct {
    std::string ifNoneMatch;
    int status;
  } cases[] = {
      {etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304}, {"\"other\"", 200},
  };
  for (const auto& c : cases) {
    auto r = Get("/", {{"If-None-Match", c.ifNoneMatch}});
    EXPECT_EQ(r.status, c.status) << c.ifNoneMatch;
    if (c.status == 304) {
      // A 304 has no body but repeats the headers a cache needs to refresh its stored copy.
      EXPECT_TRUE(r.body.empty());
      EXPECT_EQ(r.Header("etag"), etag);
      EXPECT_EQ(r.Header("cache-control"), "no-cache");
      EXPECT_EQ(r.Header("vary"), "Accept-Encoding");
      EXPECT_EQ(r.contentLength, "") << "a 304 names no length";
    }
  }
  // The tag is the identity file's: the compressed one is another representation.
  EXPECT_EQ(Get("/", {{"If-None-Match", etag}, {"Accept-Encoding", "gzip"}}).status, 200);
  // A new build of the page.
  Write("index.html", "<!doctype html><title>Tilefall, next build</title>");
  // Moves the modification time on by five seconds, so that it differs even if both writes fall
  // into one tick of the file system's clock.
  fs::last_write_time(site_ / "index.html",
                      fs::last_write_time(site_ / "index.html") + std::chrono::seconds(5));
  auto changed = Get("/", {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, Read("index.html"));
  EXPECT_NE(changed.Header("etag"), etag);
}

TEST_F(WebRootTest, HeadSendsTheHeadersAndNoBody) {
  for (const char* target : {"/", "/songs/song1.ogg"}) {
    // Goes through Exchange because an HTTP client knows that HEAD has no body and might not
    // report stray bytes.
    auto all = Exchange(std::string("HEAD ") + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    auto end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << target << ": " << all;
    // The four characters of the blank line end the answer; one byte more would be read as the
    // start of the next response on a kept connection.
    EXPECT_EQ(all.size(), end + 4) << target << ": bytes after the headers";
    EXPECT_EQ(all.rfind("HTTP/1.1 200", 0), 0u) << target;
    const std::string file = std::string(target) == "/" ? "index.html" : "songs/song1.ogg";
    // HEAD names the length that a GET would send, although nothing follows.
    EXPECT_NE(all.find("Content-Length: " + std::to_string(Read(file).size()) + "\r\n"),
              std::string::npos)
        << target << ": " << all;
  }
}

TEST_F(WebRootTest, LargeFilesAndRangesOfThemArriveWhole) {
  const std::string song = Read("songs/song1.ogg");
  // Guards the comparisons below, which would mean little against a file that was not written
  // whole.
  ASSERT_EQ(song.size(), song_);
  auto whole = Get("/songs/song1.ogg");
  ASSERT_EQ(whole.status, 200);
  // Compared inside EXPECT_TRUE, so that a failure does not print two texts of a million bytes.
  EXPECT_TRUE(whole.body == song) << "the song as sent differs from the file";
  EXPECT_EQ(whole.Header("accept-ranges"), "bytes");

  const std::string size = std::to_string(song_);
  // Both ends of a range are inclusive: 0-99 is 100 bytes. The last byte is number 1000002, so
  // "1000000-" leaves 3, and an end beyond the file is cut to it. "-500" counts from the end. A
  // range that cannot be understood is ignored, while one that selects nothing gets 416.
  const struct {
    const char* range;
    int status;
    std::size_t first, length;  // of a 206
  } cases[] = {
      {"bytes=0-99", 206, 0, 100},
      {"bytes=200000-800000", 206, 200000, 600001},  // across pieces
      {"bytes=1000000-", 206, 1000000, 3},
      {"bytes=1000000-99999999", 206, 1000000, 3},
      {"bytes=-500", 206, song_ - 500, 500},
      {"bytes=0-", 206, 0, song_},
      {"bytes=5-2", 200, 0, 0},       // malformed: the whole file
      {"bytes=0-1,5-6", 200, 0, 0},   // several ranges: the whole file
      {"seconds=0-5", 200, 0, 0},     // another unit
      {"bytes=2000000-", 416, 0, 0},  // past the end
      {"bytes=-0", 416, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = Get("/songs/song1.ogg", {{"Range", c.range}});
    ASSERT_EQ(r.status, c.status) << c.range;
    if (c.status == 206) {
      // Turns the length back into an inclusive end: first 1000000 and length 3 give "bytes
      // 1000000-1000002/1000003".
      EXPECT_EQ(r.Header("content-range"), "bytes " + std::to_string(c.first) + "-" +
                                               std::to_string(c.first + c.length - 1) + "/" + size)
          << c.range;
      EXPECT_TRUE(r.body == song.substr(c.first, c.length)) << c.range;
    } else if (c.status == 200) {
      EXPECT_TRUE(r.body == song) << c.range;
    } else {
      // With no range to name, the answer still tells the client the size it should have asked
      // within.
      EXPECT_EQ(r.Header("content-range"), "bytes */" + size) << c.range;
      EXPECT_TRUE(r.body.empty());
    }
  }
  // If-Range: the range only of the same version of the file.
  const std::string etag = whole.Header("etag");
  EXPECT_EQ(Get("/songs/song1.ogg", {{"Range", "bytes=0-9"}, {"If-Range", etag}}).status, 206);
  // The client holds part of an older version. Joining new bytes to it would spoil the file, so
  // the whole of it is sent.
  EXPECT_EQ(Get("/songs/song1.ogg", {{"Range", "bytes=0-9"}, {"If-Range", "\"old\""}}).status, 200);
  // A compressed answer is sent whole: its ranges mean nothing to the file's reader.
  auto br =
      Get("/game/tilefall.3fa2b9c1.wasm", {{"Range", "bytes=0-9"}, {"Accept-Encoding", "br"}});
  EXPECT_EQ(br.status, 200);
  EXPECT_EQ(br.body, Read("game/tilefall.3fa2b9c1.wasm.br"));
}

TEST_F(WebRootTest, TheApiKeepsItsRoutesWhateverFilesTheSiteHas) {
  // The site has a file named healthz, and the API's JSON must win over it.
  EXPECT_EQ(Get("/healthz").json, Json({{"ok", true}}));
  auto metrics = Get("/metrics");
  EXPECT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("tilefall_http_requests_total"), std::string::npos);
  auto verify = Get("/verify?code=nothing");
  EXPECT_EQ(verify.status, 400);
  EXPECT_NE(verify.body.find("Link not valid"), std::string::npos);
  // A GET to a route that takes POST is refused by the API with 13 and does not fall through to
  // the file v1/accounts.
  EXPECT_EQ(Get("/v1/accounts").Code(), 13);  // the API's method check
  EXPECT_EQ(Get("/v1/other").Code(), 6);      // the API's prefix, no route, no file
  EXPECT_EQ(Send("HEAD", "/v1/other").status, 404);
  auto guest = Guest("web-device-1");
  EXPECT_FALSE(guest.access.empty());
  EXPECT_EQ(Send("GET", "/v1/account", "", guest.access).status, 200);
  // The site answers GET and HEAD only.
  EXPECT_EQ(Send("POST", "/index.html", "{}").Code(), 6);
  EXPECT_EQ(Send("DELETE", "/index.html").Code(), 6);
  // The site's answers are one route in the metrics.
  Get("/");
  Get("/sw.js");
  Get("/missing.js");
  auto page = Get("/metrics").body;
  EXPECT_NE(page.find("tilefall_http_requests_total{route=\"GET site\",status=\"200\"} 2\n"),
            std::string::npos)
      << page;
  // Requested paths do not become labels. Otherwise each new path that clients try would add
  // another series.
  EXPECT_EQ(page.find("sw.js"), std::string::npos);
}

TEST_F(WebRootTest, TheVerificationPageLeadsBackToTheGame) {
  auto a = SignUp("web@example.com");
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  auto page = Get(LastLink());
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Your e-mail address is verified. Return to the game."),
            std::string::npos);
  // The link is there because a site is configured; without one the page omits it, as the next
  // test checks.
  EXPECT_NE(page.body.find("<a href=\"/\">Back to the game</a>"), std::string::npos) << page.body;
}

// Runs on the plain fixture, which sets no web root. Even "/" is then an unknown path like any
// other.
TEST_F(CloudTest, WithoutAWebRootTheSiteIsNotThere) {
  for (const char* target : {"/", "/index.html"}) {
    auto r = Send("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.Code(), 6) << target;
  }
  auto a = SignUp("noweb@example.com");
  ASSERT_EQ(Post("/v1/account/verification", Json::object(), a.access).status, 200);
  auto page = Send("GET", LastLink());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("Back to the game"), std::string::npos);
}

// The packaged configuration names the site's folder whether or not it is installed.
class MissingWebRootTest : public CloudTest {
  // The folder is not created, so the service has to start with a root that does not exist.
  void Configure(Config& c) override { c.webRoot = (dir_ / "not-installed").string(); }
};

TEST_F(MissingWebRootTest, TheServiceRunsWithoutASite) {
  EXPECT_EQ(Send("GET", "/healthz").status, 200);
  EXPECT_EQ(Send("GET", "/").Code(), 6);
}

// Sets the flag before the base class copies it into the configuration; the other way round the
// site would be served without isolation.
class IsolatedWebRootTest : public WebRootTest {
  void Configure(Config& c) override {
    isolation_ = true;
    WebRootTest::Configure(c);
  }
};

TEST_F(IsolatedWebRootTest, TheSiteIsolatesItsOriginAndTheApiIsUnchanged) {
  // The page, a large file and a 304 have to carry the headers alike. "*" brings about the 304
  // without knowing a tag.
  for (const auto& r : {Get("/"), Get("/songs/song1.ogg"), Get("/", {{"If-None-Match", "*"}})}) {
    EXPECT_EQ(r.Header("cross-origin-opener-policy"), "same-origin");
    EXPECT_EQ(r.Header("cross-origin-embedder-policy"), "require-corp");
  }
  EXPECT_EQ(Get("/healthz").Header("cross-origin-opener-policy"), "");
}

TEST_F(WebRootTest, TheSiteDoesNotIsolateItsOriginUnlessAsked) {
  EXPECT_EQ(Get("/").Header("cross-origin-opener-policy"), "");
  EXPECT_EQ(Get("/").Header("cross-origin-embedder-policy"), "");
}

// The pieces of a large file go out through TLS as well.
class TlsWebRootTest : public WebRootTest {
  // The certificate and the key are written to dir_, beside the site's folder and not in it.
  void Configure(Config& c) override {
    WebRootTest::Configure(c);
    MakeCertificate((dir_ / "cert.pem").string(), (dir_ / "key.pem").string());
    c.tlsCert = (dir_ / "cert.pem").string();
    c.tlsKey = (dir_ / "key.pem").string();
  }
};

TEST_F(TlsWebRootTest, ALargeFileArrivesWholeOverTls) {
  net::io_context ioc;
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.load_verify_file((dir_ / "cert.pem").string());
  ctx.set_verify_mode(net::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  beast::get_lowest_layer(stream).connect({net::ip::make_address("127.0.0.1"), port_});
  stream.handshake(net::ssl::stream_base::client);
  // Shared by both rounds: bytes read beyond one response stay here for the next, and a buffer per
  // round would lose them.
  beast::flat_buffer buffer;
  // Twice on one connection: the next request is read after the whole file went.
  for (int i = 0; i < 2; ++i) {
    http::request<http::empty_body> req(http::verb::get, "/songs/song1.ogg", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(stream, req);
    http::response_parser<http::string_body> parser;
    // 16 MiB is far above the song's 1000003 bytes, so the parser's limit cannot cut the read
    // short.
    parser.body_limit(16 << 20);
    http::read(stream, buffer, parser);
    EXPECT_EQ(parser.get().result_int(), 200u);
    // A piece lost, repeated or out of order changes the pattern, so equality covers the order as
    // well as the length.
    EXPECT_TRUE(parser.get().body() == Read("songs/song1.ogg")) << i;
  }
}

}  // namespace
}  // namespace tf::cloud::test
