#include "cloud/http/StaticSite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/http/Api.h"
#include "cloud/http/ApiError.h"

namespace tf::cloud {

namespace fs = std::filesystem;

FileTail::FileTail(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), remaining_(length) {}

FileTail::~FileTail() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileTail::ReadNext(std::string& out) {
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, remaining_)));
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  offset_ += done;
  remaining_ -= done;
  return true;
}

namespace {

struct MediaType {
  std::string_view extension, type;
  bool compressible;  // worth a pre-compressed sibling: the answer varies by Accept-Encoding
};
constexpr MediaType kTypes[] = {
    {"html", "text/html; charset=utf-8", true},
    {"js", "text/javascript", true},
    {"mjs", "text/javascript", true},
    {"wasm", "application/wasm", true},
    {"json", "application/json", true},
    {"webmanifest", "application/manifest+json", true},
    {"css", "text/css", true},
    {"svg", "image/svg+xml", true},
    {"txt", "text/plain; charset=utf-8", true},
    {"data", "application/octet-stream", true},
    {"ttf", "font/ttf", true},
    {"ico", "image/x-icon", true},
    {"wav", "audio/wav", true},
    {"png", "image/png", false},
    {"ogg", "audio/ogg", false},
};

MediaType TypeOf(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot + 1);
    for (const auto& t : kTypes)
      if (t.extension.size() == ext.size() &&
          std::equal(ext.begin(), ext.end(), t.extension.begin(),
                     [](char a, char b) { return std::tolower((unsigned char)a) == b; }))
        return t;
  }
  return {"", "application/octet-stream", false};
}

// `name.<hash>.ext`: a dotted part between the first and the extension of 8 or more hex
// digits. Such a name never changes its content, so clients keep it for good.
bool HashedName(std::string_view name) {
  auto first = name.find('.'), last = name.rfind('.');
  if (first == 0 || first == std::string_view::npos || first == last) return false;
  auto middle = name.substr(first + 1, last - first - 1);
  std::size_t start = 0;
  while (start <= middle.size()) {
    auto dot = std::min(middle.find('.', start), middle.size());
    auto part = middle.substr(start, dot - start);
    if (part.size() >= 8 && std::all_of(part.begin(), part.end(),
                                        [](char c) { return std::isxdigit((unsigned char)c); }))
      return true;
    start = dot + 1;
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

// Calls `each` with the trimmed, non-empty items of a comma-separated header.
template <class Each>
void ForEachItem(std::string_view header, Each&& each) {
  std::size_t start = 0;
  while (start <= header.size()) {
    auto comma = std::min(header.find(',', start), header.size());
    auto item = Trim(header.substr(start, comma - start));
    if (!item.empty()) each(item);
    start = comma + 1;
  }
}

// The quality Accept-Encoding gives `coding` (or its `alias`): its own entry, else that of
// "*", else 0 (not acceptable). An entry with a malformed q counts as absent.
double Quality(std::string_view accept, std::string_view coding, std::string_view alias) {
  double own = -1, any = -1;
  ForEachItem(accept, [&](std::string_view item) {
    auto semi = item.find(';');
    auto name = Trim(item.substr(0, semi));
    double q = 1;
    while (semi != std::string_view::npos) {
      auto next = item.find(';', semi + 1);
      auto param = Trim(item.substr(semi + 1, next == item.npos ? item.npos : next - semi - 1));
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        std::string value(Trim(param.substr(2)));
        char* end = nullptr;
        q = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || q < 0 || q > 1) return;
      }
      semi = next;
    }
    if (SameLetters(name, coding) || (!alias.empty() && SameLetters(name, alias)))
      own = std::max(own, q);
    else if (name == "*")
      any = q;
  });
  return own >= 0 ? own : any >= 0 ? any : 0;
}

// If-None-Match: "*" or a list of entity tags, compared weakly (W/ ignored).
bool MatchesTag(std::string_view header, std::string_view etag) {
  bool match = false;
  ForEachItem(header, [&](std::string_view item) {
    if (item == "*") match = true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == etag) match = true;
  });
  return match;
}

bool ParseNumber(std::string_view text, std::uint64_t& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && p == text.data() + text.size();
}

enum class RangeKind { Whole, Part, Unsatisfiable };
// One range of `Range: bytes=...` (first-last, first-, -suffix) for a file of `size` bytes.
// Anything else (several ranges, another unit, bad syntax) gets the whole file.
RangeKind ParseRange(std::string_view header, std::uint64_t size, std::uint64_t& first,
                     std::uint64_t& last) {
  auto eq = header.find('=');
  if (eq == std::string_view::npos || !SameLetters(Trim(header.substr(0, eq)), "bytes"))
    return RangeKind::Whole;
  auto spec = Trim(header.substr(eq + 1));
  auto dash = spec.find('-');
  if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos)
    return RangeKind::Whole;
  auto a = Trim(spec.substr(0, dash)), b = Trim(spec.substr(dash + 1));
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {
    if (!ParseNumber(b, y)) return RangeKind::Whole;
    if (y == 0 || size == 0) return RangeKind::Unsatisfiable;
    first = size - std::min(y, size);
    last = size - 1;
    return RangeKind::Part;
  }
  if (!ParseNumber(a, x) || (!b.empty() && !ParseNumber(b, y))) return RangeKind::Whole;
  if (!b.empty() && y < x) return RangeKind::Whole;
  if (x >= size) return RangeKind::Unsatisfiable;
  first = x;
  last = b.empty() ? size - 1 : std::min(y, size - 1);
  return RangeKind::Part;
}

// A descriptor closed when it goes, unless given away.
struct Fd {
  int fd = -1;
  struct stat st {};
  Fd() = default;
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)), st(o.st) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    st = o.st;
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

// A regular file, opened without following a link in place of its last part (swapped in since
// the path was checked) and without waiting on a FIFO.
bool OpenRegular(const fs::path& path, Fd& out) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (f.fd < 0 || ::fstat(f.fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) return false;
  out = std::move(f);
  return true;
}

std::string EntityTag(const struct stat& st, std::string_view encoding) {
  char tag[64];
  const auto mtime = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                     static_cast<unsigned long long>(st.st_mtim.tv_nsec);
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%.*s\"", static_cast<unsigned long long>(st.st_size),
                mtime, encoding.empty() ? "" : "-", static_cast<int>(encoding.size()),
                encoding.data());
  return tag;
}

[[noreturn]] void Malformed() {
  throw ApiError(400, Code::MalformedRequest, "Malformed path");
}
// The same answer as a path that is no route: a missing file tells nothing more.
[[noreturn]] void NotFound() {
  throw ApiError(404, Code::NotFound, "No such endpoint");
}

}  // namespace

std::unique_ptr<StaticSite> StaticSite::Open(const std::string& root, bool isolation) {
  if (root.empty()) return nullptr;
  std::error_code ec;
  auto real = fs::canonical(root, ec);
  if (ec || !fs::is_directory(real, ec)) {
    // The packaged configuration names the folder whether or not the site is installed.
    std::cerr << "tilefall-cloud: the web root " << root << " is not a folder: serving no site"
              << std::endl;
    return nullptr;
  }
  return std::unique_ptr<StaticSite>(new StaticSite(std::move(real), isolation));
}

std::optional<fs::path> StaticSite::Inside(const fs::path& path) const {
  std::error_code ec;
  auto real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  auto rel = real.lexically_relative(root_);
  if (rel.empty()) return std::nullopt;
  for (const auto& part : rel) {
    const auto& s = part.native();
    // ".." is a link that led out of the root; "." is the root itself.
    if (s != "." && !s.empty() && s[0] == '.') return std::nullopt;
  }
  return real;
}

HttpResponse StaticSite::Answer(const HttpRequest& request) const {
  const auto q = request.target.find('?');
  const std::string_view raw = std::string_view(request.target).substr(0, q);
  // Decoded once: what an escape makes ("%2e%2e", "%2f") is checked as if it had been sent.
  std::string decoded;
  if (raw.empty() || raw[0] != '/' || !PercentDecode(raw.substr(1), decoded, false)) Malformed();
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos)
    Malformed();
  const bool folder = decoded.empty() || decoded.back() == '/';
  if (folder && !decoded.empty()) decoded.pop_back();
  fs::path path = root_;
  std::string_view name = "index.html";
  if (!decoded.empty()) {
    std::size_t start = 0;
    while (start <= decoded.size()) {
      auto slash = std::min(decoded.find('/', start), decoded.size());
      auto seg = std::string_view(decoded).substr(start, slash - start);
      // An empty part would make the rest an absolute path.
      if (seg.empty() || seg == "." || seg == "..") Malformed();
      if (seg[0] == '.') NotFound();
      path /= seg;
      name = seg;
      start = slash + 1;
    }
  }
  auto found = Inside(path);
  if (!found) NotFound();
  std::vector<std::pair<std::string, std::string>> headers;
  if (isolation_) {
    headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    headers.emplace_back("Cross-Origin-Embedder-Policy", "require-corp");
  }
  std::error_code ec;
  if (fs::is_directory(*found, ec)) {
    auto page = Inside(*found / "index.html");
    if (!page) NotFound();
    if (!folder) {
      // Its page's relative links need the slash.
      HttpResponse res{301, "text/plain; charset=utf-8", ""};
      res.fromSite = true;
      res.headers = std::move(headers);
      res.headers.emplace_back(
          "Location",
          std::string(raw) + "/" + (q == std::string::npos ? "" : request.target.substr(q)));
      return res;
    }
    found = std::move(page);
    name = "index.html";
  } else if (folder) {
    NotFound();
  }

  // The type and the caching go by the name the address gives, not a link's target: a link
  // without a hash to a hashed file changes when the link does.
  const MediaType type = TypeOf(name);
  Fd file;
  if (!OpenRegular(*found, file)) NotFound();
  // Pre-compressed siblings, the better one the client accepts (br on a tie).
  std::string_view encoding;
  bool hasVariant = false;
  double best = 0;
  const struct {
    std::string_view encoding, alias, suffix;
  } variants[] = {{"br", "", ".br"}, {"gzip", "x-gzip", ".gz"}};
  for (const auto& v : variants) {
    auto sibling = Inside(found->string() + std::string(v.suffix));
    Fd f;
    if (!sibling || !OpenRegular(*sibling, f)) continue;
    hasVariant = true;
    const double quality = Quality(request.acceptEncoding, v.encoding, v.alias);
    if (quality > best) {
      best = quality;
      encoding = v.encoding;
      file = std::move(f);
    }
  }
  const auto size = static_cast<std::uint64_t>(file.st.st_size);
  if (size > kMaxFileBytes) {
    std::cerr << "tilefall-cloud: site: " << found->string() << " is over " << (kMaxFileBytes >> 20)
              << " MiB: not served" << std::endl;
    NotFound();
  }
  const std::string etag = EntityTag(file.st, encoding);
  headers.emplace_back("Cache-Control",
                       HashedName(name) ? "public, max-age=31536000, immutable" : "no-cache");
  headers.emplace_back("ETag", etag);
  if (type.compressible || hasVariant) headers.emplace_back("Vary", "Accept-Encoding");

  HttpResponse res{200, std::string(type.type), ""};
  res.fromSite = true;
  if (!request.ifNoneMatch.empty() && MatchesTag(request.ifNoneMatch, etag)) {
    res.status = 304;
    res.headers = std::move(headers);
    return res;
  }
  std::uint64_t offset = 0, length = size;
  if (!encoding.empty()) {
    headers.emplace_back("Content-Encoding", std::string(encoding));
  } else {
    // Ranges of the file itself only: a range of a compressed sibling means nothing to a
    // player that seeks in a song.
    headers.emplace_back("Accept-Ranges", "bytes");
    std::uint64_t first = 0, last = 0;
    if (!request.range.empty() && (request.ifRange.empty() || request.ifRange == etag)) {
      switch (ParseRange(request.range, size, first, last)) {
        case RangeKind::Whole:
          break;
        case RangeKind::Unsatisfiable:
          res.status = 416;
          res.contentType = "text/plain; charset=utf-8";
          headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
          res.headers = std::move(headers);
          return res;
        case RangeKind::Part:
          res.status = 206;
          offset = first;
          length = last - first + 1;
          headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(last) + "/" +
                                                    std::to_string(size));
          break;
      }
    }
  }
  res.headers = std::move(headers);
  // The first piece goes with the headers; a small file is then answered whole and closed.
  auto tail = std::make_shared<FileTail>(file.Release(), offset, length);
  if (!tail->ReadNext(res.body)) throw std::runtime_error("cannot read " + found->string());
  if (tail->Remaining() > 0) res.tail = std::move(tail);
  return res;
}

}  // namespace tf::cloud
