/*
 * Gives image bytes held in memory an id and vets PNG data by its first 24 bytes, without decoding
 * it. ImageRefusal tests the file size, then the header through ReadPngSize, then the declared
 * dimensions.
 */
#include "platform/render/EncodedImage.h"

#include <atomic>

namespace tf {

EncodedImage::EncodedImage(std::string bytes)
    : bytes_(std::make_shared<const std::string>(std::move(bytes))) {
  // The atomic counter gives images made on different threads distinct ids. It starts at 1 because
  // 0 belongs to default-constructed images.
  static std::atomic<std::uint64_t> next{1};
  id_ = next++;
}

const std::string& EncodedImage::Bytes() const {
  static const std::string none;
  return bytes_ ? *bytes_ : none;
}

std::optional<ImagePixels> ReadPngSize(std::string_view b) {
  // The signature, then the first chunk, which must be IHDR: length 13, "IHDR", width, height.
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature 8, chunk length 4, type 4, width 4 and height 4 make 24 bytes, so the fixed offsets
  // below stay in range.
  if (b.size() < 24) return std::nullopt;
  for (int i = 0; i < 8; ++i)
    if (static_cast<unsigned char>(b[i]) != kSignature[i]) return std::nullopt;
  if (b.substr(12, 4) != "IHDR") return std::nullopt;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Big-endian. Without the cast a byte such as 0x89 could be sign-extended over the higher
    // bits.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  std::uint32_t w = u32(16), h = u32(20);
  // The format caps both at 2^31 - 1; anything above is no PNG header.
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return std::nullopt;
  return ImagePixels{static_cast<int>(w), static_cast<int>(h)};
}

std::string ImageRefusal(std::string_view bytes) {
  if (bytes.size() > kMaxImageFileBytes)
    return "the file has " + std::to_string(bytes.size()) + " bytes, more than " +
           std::to_string(kMaxImageFileBytes);
  auto size = ReadPngSize(bytes);
  if (!size) return "not a PNG file";
  if (size->width <= 0 || size->height <= 0) return "an empty picture";
  // The product is taken in 64 bits. 4096 x 1024 just passes; 4096 x 1025 is refused.
  if (size->width > kMaxImageSide || size->height > kMaxImageSide ||
      static_cast<std::int64_t>(size->width) * size->height > kMaxImagePixels)
    return std::to_string(size->width) + " x " + std::to_string(size->height) +
           " pixels, more than allowed";
  return {};
}

}  // namespace tf
