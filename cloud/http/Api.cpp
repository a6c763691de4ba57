/*
 * Turns one HTTP request into one response for accounts, the tree, advertisements and the static
 * site. Answer times, counts and logs the request around Handle; Handle calls Route and turns
 * whatever exception comes out of it into a JSON error. Route picks the endpoint by path and then
 * by method, and passes tree and advertisement paths on to Tree and Ads. The helpers at the top
 * refuse bad input by throwing ApiError, so the endpoint code carries no error results of its own.
 * Answer also keeps the in-flight count that a draining server waits on.
 */
#include "cloud/http/Api.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cloud/http/ApiError.h"

namespace tf::cloud {

namespace {

HttpResponse JsonOk(const Json& body, int status = 200) {
  return {status, "application/json", body.dump()};
}

// Compares the media type without its parameters and without regard to case: "Application/JSON ;
// charset=utf-8" is cut at the semicolon, loses the trailing blank and matches. Without a
// semicolon the whole string is kept.
bool IsJsonType(std::string_view type) {
  auto end = type.find(';');
  auto media = type.substr(0, end);
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  constexpr std::string_view kJson = "application/json";
  // The size test must come first, since std::equal reads as many characters from kJson as media
  // has.
  return media.size() == kJson.size() &&
         std::equal(media.begin(), media.end(), kJson.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// The content type is checked only when there is a body; an empty body goes on to the parser,
// which refuses it, so the caller gets 400 rather than 415. JSON values other than objects pass
// too, and Tree hands them on; endpoints that read fields go through ParseObject.
Json ParseBody(const HttpRequest& r) {
  if (!r.body.empty() && !IsJsonType(r.contentType))
    throw ApiError(415, Code::MalformedRequest, "The body must be application/json");
  // JSON has no raw NUL anywhere; the parser would stop at one and take what came before.
  if (r.body.find('\0') != std::string::npos)
    throw ApiError(400, Code::MalformedRequest, "Malformed JSON");
  try {
    return Json::parse(r.body);
  } catch (const Json::parse_error&) {
    throw ApiError(400, Code::MalformedRequest, "Malformed JSON");
  }
}

Json ParseObject(const HttpRequest& r) {
  Json j = ParseBody(r);
  if (!j.is_object()) throw ApiError(400, Code::MalformedRequest, "A JSON object is expected");
  return j;
}

// A missing member and a member that is no string get the same 400. An empty string passes.
std::string Field(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_string())
    throw ApiError(400, Code::MalformedRequest, std::string("Missing text field ") + name);
  return it->get<std::string>();
}

// Returns the decoded value of the first parameter with this name; names are compared as sent,
// undecoded. An absent parameter, "name" and "name=" all give an empty string, so a caller that
// must tell absence apart asks HasQuery first. In "limitToLast=10&rankOf=a%20b", looking for
// "rankOf" skips the first part, moves start to 15 and gives "a b".
std::string QueryValue(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  // After a trailing '&' start equals the size; substr allows that and yields an empty part, and
  // the missing '&' then ends the loop.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    auto part = query.substr(start, amp == std::string::npos ? query.npos : amp - start);
    auto eq = part.find('=');
    if (part.substr(0, eq) == name) {
      std::string out;
      if (eq == std::string::npos) return out;
      if (!PercentDecode(part.substr(eq + 1), out, true))
        throw ApiError(400, Code::MalformedRequest, "Malformed query");
      return out;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

bool HasQuery(const std::string& query, const std::string& name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    auto part = query.substr(start, amp == std::string::npos ? query.npos : amp - start);
    if (part.substr(0, part.find('=')) == name) return true;
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return false;
}

// Splits before it decodes, so an escaped slash (%2F) stays inside its key instead of making a new
// level, and IsValidKey judges the decoded text. An empty string gives an empty path, and one
// trailing slash is ignored: "a/b/" leaves start at 4, the size, after two keys.
Path ParseRawPath(const std::string& raw) {
  Path out;
  std::size_t start = 0;
  while (start < raw.size()) {
    auto slash = raw.find('/', start);
    auto seg = raw.substr(start, slash == std::string::npos ? raw.npos : slash - start);
    std::string key;
    if (!PercentDecode(seg, key, false) || !IsValidKey(key))
      throw ApiError(400, Code::InvalidPath, "Invalid key in path");
    out.push_back(std::move(key));
    // Checked at each key, so an overlong path is refused at key kMaxDepth + 1 without splitting
    // the rest.
    if (out.size() > kMaxDepth) throw ApiError(400, Code::InvalidPath, "Path too deep");
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The strings go into the markup as they are, so callers must pass fixed text or ready HTML.
HttpResponse Page(int status, const std::string& title, const std::string& text,
                  const std::string& more = "") {
  return {status, "text/html; charset=utf-8",
          "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
          "content=\"width=device-width\"><title>" +
              title +
              "</title></head><body style=\"font-family:sans-serif;text-align:center;"
              "margin-top:20%\"><h1>" +
              title + "</h1><p>" + text + "</p>" + more + "</body></html>"};
}

[[noreturn]] void NoRoute() {
  throw ApiError(404, Code::NotFound, "No such endpoint");
}
[[noreturn]] void BadMethod() {
  throw ApiError(405, Code::MethodNotAllowed, "Method not allowed");
}

}  // namespace

// `out` is cleared first and filled as the input is read, so after false it holds only a part and
// must not be used. "%41+b" gives "A b" with plusIsSpace and "A+b" without.
bool PercentDecode(std::string_view in, std::string& out, bool plusIsSpace) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must lie inside the input: for "%4", i + 2 is 2, which is the size, and the
      // escape is refused.
      if (i + 2 >= in.size()) return false;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// JsonError(404, 6, "No such endpoint") has the body {"error":{"code":6,"message":"No such
// endpoint"}}; the HTTP status is not repeated in it.
HttpResponse JsonError(int status, int code, const std::string& message) {
  return JsonOk({{"error", {{"code", code}, {"message", message}}}}, status);
}

// Members are built in the order the class declares them, so metrics_ exists before mailer_, which
// counts into it. accounts_ gets the counting mailer_, not the mailer passed in; otherwise its
// mails would be missing from the metrics. The config, storage and mailer are held by reference
// and must outlive the Api.
Api::Api(const Config& config, Storage& storage, Mailer& mailer, AdCatalog ads)
    : config_(config),
      storage_(storage),
      mailer_(mailer, metrics_),
      accounts_(storage, mailer_, config),
      tree_(storage),
      ads_(std::move(ads)),
      site_(StaticSite::Open(config.webRoot, config.webIsolation)) {}

HttpResponse Api::Answer(const HttpRequest& request) noexcept {
  // Server::Drain polls this count, so it has to go down again on every path; nothing between here
  // and the end returns early.
  ++inFlight_;
  const auto started = std::chrono::steady_clock::now();
  const std::string route = RouteOf(request.method, request.target);
  HttpResponse res;
  // Route has no endpoint for the metrics, so they are answered here. RouteOf drops the query, so
  // "/metrics?x=1" matches as well. The page is rendered before this request is counted, which
  // therefore shows only on the next page.
  if (route == "GET /metrics") {
    res.contentType = "text/plain; version=0.0.4";
    try {
      res.body = metrics_.Render();
    } catch (const std::exception& e) {
      // Replacing the whole response also puts the JSON content type back.
      res = JsonError(500, Code::Failure, "Internal error");
    }
  } else {
    res = Handle(request);
  }
  // The site's files are one route: their names would grow the label set without end.
  const std::string counted = res.fromSite ? request.method + " site" : route;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The answer is ready by now, so a failure to count or log it is swallowed; an exception leaving
  // this noexcept method would end the process.
  try {
    metrics_.CountRequest(counted, res.status, seconds);
    if (!config_.quiet) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.1f", seconds * 1000);
      // One write a line, so that the lines of concurrent requests do not mix.
      const std::string line = "tilefall-cloud: " + request.remoteAddress + " " + counted + " " +
                               std::to_string(res.status) + " " + ms + " ms\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
  } catch (...) {
  }
  --inFlight_;
  return res;
}

// The order of the handlers matters: ApiError and Json::exception derive from std::exception, so
// catching that first would turn refusals into 500. ParseBody already converts syntax errors; the
// Json handler is for later ones, such as a value of the wrong type.
HttpResponse Api::Handle(const HttpRequest& request) noexcept {
  try {
    return Route(request);
  } catch (const ApiError& e) {
    return JsonError(e.status, e.code, e.what());
  } catch (const StorageUnavailable& e) {
    std::cerr << "tilefall-cloud: storage: " << e.what() << "\n";
    auto res = JsonError(503, Code::Unavailable, "The service is busy, try again later");
    res.retryAfterSeconds = 1;
    return res;
  } catch (const Json::exception&) {
    return JsonError(400, Code::MalformedRequest, "Malformed request");
  } catch (const std::exception& e) {
    // The cause goes to the operator, not to the caller.
    std::cerr << "tilefall-cloud: internal error: " << e.what() << "\n";
    return JsonError(500, Code::Failure, "Internal error");
  } catch (...) {
    return JsonError(500, Code::Failure, "Internal error");
  }
}

void Api::Housekeeping(const std::atomic<bool>& stop) noexcept {
  constexpr std::size_t kBatch = 5000;
  try {
    // A configured clock replaces the system's and must likewise count seconds since the epoch.
    auto now = config_.clock ? config_.clock()
                             : std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    // The work is done in the condition. The loop ends at the first batch that deletes nothing, or
    // when `stop` is seen between two batches; a running batch is not interrupted. With 12000
    // expired entries, full batches return 5000, 5000, 2000 and then 0.
    while (!stop && storage_.DeleteExpired(now, kBatch) > 0) {
    }
  } catch (const std::exception& e) {
    std::cerr << "tilefall-cloud: housekeeping: " << e.what() << "\n";
  }
}

// A storage that reports failure and one that throws give the same 503; only the exception leaves
// a line in the log.
HttpResponse Api::Health() noexcept {
  try {
    if (storage_.Healthy(std::chrono::seconds(1))) return JsonOk({{"ok", true}});
  } catch (const std::exception& e) {
    std::cerr << "tilefall-cloud: health: " << e.what() << "\n";
  }
  return JsonError(503, Code::Unavailable, "The storage does not answer");
}

UserRecord Api::Caller(const HttpRequest& r) {
  constexpr std::string_view kBearer = "Bearer ";
  // compare stops at the end of a shorter header and finds it unequal, so a missing header ends in
  // 401 too. The scheme is matched with its case.
  if (r.authorization.compare(0, kBearer.size(), kBearer) != 0)
    throw ApiError(401, Code::Unauthenticated, "Sign-in required");
  return accounts_.Authenticate(r.authorization.substr(kBearer.size()));
}

// Paths are matched before methods, so a known path with a wrong method gets 405 and an unknown
// path 404. BadMethod and NoRoute never return, which is why no block can fall through after them.
HttpResponse Api::Route(const HttpRequest& r) {
  auto q = r.target.find('?');
  std::string path = r.target.substr(0, q);
  std::string query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
  const std::string& m = r.method;

  // "/v1/tree/" is 9 characters long: "/v1/tree/a/b" passes on "a/b", while "/v1/tree" and
  // "/v1/tree/" both pass on an empty string. "/v1/treex" matches neither test.
  if (path == "/v1/tree" || path.rfind("/v1/tree/", 0) == 0)
    return Tree(r, path.size() > 9 ? path.substr(9) : std::string(), query);
  if (path.rfind("/v1/ads/", 0) == 0) return Ads(r, path.substr(8));

  if (path == "/healthz") {
    if (m != "GET") BadMethod();
    return Health();
  }
  if (path == "/verify") {
    if (m != "GET") BadMethod();
    if (accounts_.Verify(QueryValue(query, "code")))
      return Page(200, "E-mail verified", "Your e-mail address is verified. Return to the game.",
                  site_ ? "<p><a href=\"/\">Back to the game</a></p>" : "");
    return Page(400, "Link not valid",
                "This verification link is not valid any more. Ask the game for a new mail.");
  }
  if (path == "/v1/accounts") {
    if (m != "POST") BadMethod();
    Json b = ParseObject(r);
    auto s = accounts_.CreateEmailAccount(Field(b, "email"), Field(b, "password"), r.remoteAddress);
    return JsonOk(
        {{"user", Accounts::UserJson(s.user)}, {"session", Accounts::TokensJson(s.tokens)}}, 201);
  }
  if (path == "/v1/sessions/password") {
    if (m != "POST") BadMethod();
    Json b = ParseObject(r);
    auto s = accounts_.SignInWithPassword(Field(b, "email"), Field(b, "password"), r.remoteAddress);
    return JsonOk(
        {{"user", Accounts::UserJson(s.user)}, {"session", Accounts::TokensJson(s.tokens)}});
  }
  if (path == "/v1/sessions/anonymous") {
    if (m != "POST") BadMethod();
    Json b = ParseObject(r);
    auto s = accounts_.SignInAnonymously(Field(b, "deviceId"), Field(b, "deviceSecret"));
    return JsonOk(
        {{"user", Accounts::UserJson(s.user)}, {"session", Accounts::TokensJson(s.tokens)}});
  }
  if (path == "/v1/sessions/refresh") {
    if (m != "POST") BadMethod();
    Json b = ParseObject(r);
    return JsonOk({{"session", Accounts::TokensJson(accounts_.Refresh(Field(b, "refreshToken")))}});
  }
  if (path == "/v1/sessions") {
    if (m != "DELETE") BadMethod();
    // Caller runs first, as the argument, so a request without a valid sign-in throws before
    // SignOut is entered; Delete and SendVerification below rely on the same order.
    accounts_.SignOut(Caller(r));
    return JsonOk({{"ok", true}});
  }
  if (path == "/v1/account") {
    if (m == "GET") return JsonOk({{"user", Accounts::UserJson(Caller(r))}});
    if (m == "DELETE") {
      accounts_.Delete(Caller(r));
      return JsonOk({{"ok", true}});
    }
    BadMethod();
  }
  if (path == "/v1/account/verification") {
    if (m != "POST") BadMethod();
    accounts_.SendVerification(Caller(r));
    return JsonOk({{"ok", true}});
  }
  // Everything under /v1 stays the API's, whatever files the site has (/healthz, /verify and
  // /metrics are answered above).
  if (site_ && m == "GET" && path != "/v1" && path.rfind("/v1/", 0) != 0) return site_->Answer(r);
  NoRoute();
}

// The checks run in the order path, sign-in, method: an invalid key gets 400 even without a token,
// and an unsupported method without a token gets 401, not 405.
HttpResponse Api::Tree(const HttpRequest& r, const std::string& rest, const std::string& query) {
  Path path = ParseRawPath(rest);
  UserRecord user = Caller(r);
  Principal who{user.id, Accounts::OwnNodes(user)};
  const std::string& m = r.method;
  if (m == "GET") {
    // Kept optional so that the tree can tell an absent orderBy from an empty one.
    std::optional<std::string> orderBy;
    if (HasQuery(query, "orderBy")) orderBy = QueryValue(query, "orderBy");
    if (HasQuery(query, "limitToLast")) {
      // A page of the leaderboard: the best players and the rank of one.
      if (!orderBy) throw ApiError(400, Code::MalformedRequest, "limitToLast needs orderBy");
      auto text = QueryValue(query, "limitToLast");
      std::size_t limit = 0;
      // from_chars accepts no sign or leading blank and reports overflow in ec. It stops quietly
      // at the first character that is no digit, so `end` must also reach the end of the text:
      // "10x" reads 10 but is refused.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
      if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw ApiError(400, Code::MalformedRequest, "limitToLast must be a number");
      std::optional<std::string> rankOf;
      if (HasQuery(query, "rankOf")) rankOf = QueryValue(query, "rankOf");
      return {200, "application/json", tree_.Board(path, *orderBy, limit, rankOf)};
    }
    return {200, "application/json", tree_.Get(who, path, orderBy)};
  }
  if (m == "PATCH") {
    tree_.Update(who, path, ParseBody(r));
    return JsonOk({{"ok", true}});
  }
  if (m == "PUT") {
    tree_.Set(who, path, ParseBody(r));
    return JsonOk({{"ok", true}});
  }
  if (m == "DELETE") {
    tree_.Remove(who, path);
    return JsonOk({{"ok", true}});
  }
  BadMethod();
}

HttpResponse Api::Ads(const HttpRequest& r, const std::string& rest) {
  const std::string& m = r.method;
  if (rest == "initialize" || rest == "load" || rest == "events") {
    if (m != "POST") BadMethod();
    Json b = ParseObject(r);
    // Answered before testMode is read, which events need not carry.
    if (rest == "events") {
      ads_.Record(storage_, b);
      return JsonOk({{"ok", true}});
    }
    // A missing testMode counts as false; one that is not a boolean throws a Json::exception,
    // which Handle answers with 400.
    auto test = b.value("testMode", false);
    if (rest == "initialize") return JsonOk(ads_.Initialize(Field(b, "gameId"), test));
    return JsonOk(ads_.LoadAd(Field(b, "gameId"), Field(b, "adUnitId"), test));
  }
  if (rest.rfind("images/", 0) == 0) {
    if (m != "GET") BadMethod();
    // ImageFile decides which file a name stands for; the name from the request is not made into a
    // path here, and a name without a file gets 404.
    auto file = ads_.ImageFile(rest.substr(7));
    if (!file) NoRoute();
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return {200, "image/png", data.str()};
  }
  NoRoute();
}

}  // namespace tf::cloud
