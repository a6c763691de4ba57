#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tf {

// The bytes of an image file held in memory (a downloaded PNG, or one read from the assets off
// the main thread). Copies share the bytes and the identity that renderers key their decoded
// textures by; the renderer lets a texture go once no copy is left.
class EncodedImage {
 public:
  EncodedImage() = default;  // no image
  explicit EncodedImage(std::string bytes);

  bool Empty() const { return !bytes_ || bytes_->empty(); }
  const std::string& Bytes() const;
  std::uint64_t Id() const { return id_; }
  // Expires when the last copy is gone.
  std::weak_ptr<const std::string> Watch() const { return bytes_; }
  std::shared_ptr<const std::string> Share() const { return bytes_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::uint64_t id_ = 0;
};

// Limits on pictures that come from outside the program: bigger files are not fetched or read,
// and images that would decode to more pixels are refused before they are decoded.
constexpr std::size_t kMaxImageFileBytes = 2 * 1024 * 1024;
constexpr int kMaxImageSide = 4096;
constexpr std::int64_t kMaxImagePixels = 2048 * 2048;

struct ImagePixels {
  int width = 0, height = 0;
};

// The size a PNG file declares in its header, or nothing for bytes that do not start as a PNG
// file does. Cheap: nothing is decompressed.
std::optional<ImagePixels> ReadPngSize(std::string_view bytes);

// Why bytes cannot be drawn as a picture, or empty when they can be tried: a PNG file of at most
// kMaxImageFileBytes whose declared size is within the limits.
std::string ImageRefusal(std::string_view bytes);

}  // namespace tf
