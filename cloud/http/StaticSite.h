#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tf::cloud {

struct HttpRequest;
struct HttpResponse;

// The bytes of a file answer that follow its body, read a piece at a time on a request worker:
// a large file is never held whole, and the network threads never wait on the disk.
class FileTail {
 public:
  static constexpr std::size_t kPiece = 256 * 1024;

  // Takes `fd`; `length` bytes from `offset`.
  FileTail(int fd, std::uint64_t offset, std::uint64_t length);
  ~FileTail();
  FileTail(const FileTail&) = delete;
  FileTail& operator=(const FileTail&) = delete;

  std::uint64_t Remaining() const { return remaining_; }
  // The next piece, at most kPiece bytes, into `out`; false when the file cannot be read or
  // ends early (it was changed while being sent).
  bool ReadNext(std::string& out);

 private:
  int fd_;
  std::uint64_t offset_, remaining_;
};

// The static site of --web-root: the game's web build, answered to GET and HEAD on the paths
// that are not the API's. A path is decoded once and must name a file under the root (after
// symbolic links); hidden files and anything outside are never served, folders never listed.
// Pre-compressed siblings (FILE.br, FILE.gz) are served to clients that accept them, hashed
// names are cached for good, everything else revalidated with an ETag.
class StaticSite {
 public:
  // Files larger than this are not served.
  static constexpr std::uint64_t kMaxFileBytes = 64ull << 20;

  // The site of `root`; nullptr when `root` is empty, or is not a folder (said on standard
  // error: the service runs without a site).
  static std::unique_ptr<StaticSite> Open(const std::string& root, bool isolation);

  // Runs on a request worker (it reads the disk). Throws ApiError: 400 for a malformed path,
  // 404 for one that names nothing served.
  HttpResponse Answer(const HttpRequest& request) const;

 private:
  StaticSite(std::filesystem::path root, bool isolation)
      : root_(std::move(root)), isolation_(isolation) {}
  // `path` after its links, when that is under the root and no part of it is hidden.
  std::optional<std::filesystem::path> Inside(const std::filesystem::path& path) const;

  std::filesystem::path root_;  // canonical
  bool isolation_;
};

}  // namespace tf::cloud
