// tilefall-png-check FILE WIDTH HEIGHT [MIN_COLOURS] [CHECK...]: whether a screenshot exists, has
// the expected size and shows a picture rather than one flat colour (at least MIN_COLOURS distinct
// colours, 64 by default, and no colour covering more than 90 % of it). Further checks:
//   --image PNG X Y W H   the rectangle shows PNG stretched into it (the mean difference per
//                         channel over its inner part, away from the rim, is small)
//   --has R,G,B N         at least N pixels are of about this colour
//   --lacks R,G,B         hardly any pixel is of about this colour
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_map>

namespace {

constexpr int kNear = 12;  // per channel: "about this colour"

SDL_Surface* LoadRgb(const std::string& file) {
  SDL_Surface* loaded = IMG_Load(file.c_str());
  if (!loaded) {
    std::cerr << file << ": cannot be read as an image: " << IMG_GetError() << "\n";
    return nullptr;
  }
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (!s) std::cerr << file << ": " << SDL_GetError() << "\n";
  return s;
}

const uint8_t* Pixel(const SDL_Surface* s, int x, int y) {
  return static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 3;
}

size_t CountNear(const SDL_Surface* s, int r, int g, int b) {
  size_t n = 0;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const uint8_t* p = Pixel(s, x, y);
      if (std::abs(p[0] - r) <= kNear && std::abs(p[1] - g) <= kNear && std::abs(p[2] - b) <= kNear)
        ++n;
    }
  return n;
}

// The mean difference per channel between the rectangle and the picture sampled into it, over
// the middle 90 % of the rectangle (its rim is rounded, stroked and filtered).
double Difference(const SDL_Surface* shot, const SDL_Surface* picture, double x, double y, double w,
                  double h) {
  double sum = 0;
  size_t n = 0;
  for (int sy = static_cast<int>(std::ceil(y + h * 0.05)); sy < y + h * 0.95; ++sy)
    for (int sx = static_cast<int>(std::ceil(x + w * 0.05)); sx < x + w * 0.95; ++sx) {
      if (sx < 0 || sy < 0 || sx >= shot->w || sy >= shot->h) continue;
      int px = std::clamp(static_cast<int>((sx + 0.5 - x) / w * picture->w), 0, picture->w - 1);
      int py = std::clamp(static_cast<int>((sy + 0.5 - y) / h * picture->h), 0, picture->h - 1);
      const uint8_t *a = Pixel(shot, sx, sy), *b = Pixel(picture, px, py);
      for (int c = 0; c < 3; ++c) sum += std::abs(a[c] - b[c]);
      n += 3;
    }
  return n ? sum / static_cast<double>(n) : 255;
}

bool Colour(const char* text, int rgb[3]) {
  return std::sscanf(text, "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: tilefall-png-check FILE WIDTH HEIGHT [MIN_COLOURS] [CHECK...]\n";
    return 2;
  }
  const std::string file = argv[1];
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  int next = 4;
  size_t minColours = 64;
  if (argc > 4 && argv[4][0] != '-') minColours = static_cast<size_t>(std::atoi(argv[next++]));

  SDL_Surface* s = LoadRgb(file);
  if (!s) return 1;
  int status = 0;
  if (s->w != width || s->h != height) {
    std::cerr << file << ": " << s->w << " x " << s->h << " pixels, expected " << width << " x "
              << height << "\n";
    status = 1;
  } else {
    std::unordered_map<uint32_t, size_t> counts;
    const auto* rows = static_cast<const uint8_t*>(s->pixels);
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) {
        const uint8_t* p = rows + y * s->pitch + x * 3;
        ++counts[static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]];
      }
    size_t most = 0;
    for (auto& [colour, n] : counts) most = std::max(most, n);
    const size_t total = static_cast<size_t>(s->w) * static_cast<size_t>(s->h);
    if (counts.size() < minColours || most * 10 > total * 9) {
      std::cerr << file << ": looks flat: " << counts.size() << " colours, the commonest covers "
                << most * 100 / total << " %\n";
      status = 1;
    } else {
      std::cout << file << ": " << s->w << " x " << s->h << ", " << counts.size() << " colours\n";
    }
  }
  for (int i = next; status == 0 && i < argc; ++i) {
    std::string check = argv[i];
    int rgb[3];
    if (check == "--image" && i + 5 < argc) {
      SDL_Surface* picture = LoadRgb(argv[i + 1]);
      if (!picture) {
        status = 1;
        break;
      }
      double d = Difference(s, picture, std::atof(argv[i + 2]), std::atof(argv[i + 3]),
                            std::atof(argv[i + 4]), std::atof(argv[i + 5]));
      SDL_FreeSurface(picture);
      std::cout << file << ": differs from " << argv[i + 1] << " by " << d << " per channel\n";
      if (d > 16) status = 1;
      i += 5;
    } else if (check == "--has" && i + 2 < argc && Colour(argv[i + 1], rgb)) {
      size_t n = CountNear(s, rgb[0], rgb[1], rgb[2]);
      std::cout << file << ": " << n << " pixels of about " << argv[i + 1] << "\n";
      if (n < static_cast<size_t>(std::atol(argv[i + 2]))) status = 1;
      i += 2;
    } else if (check == "--lacks" && i + 1 < argc && Colour(argv[i + 1], rgb)) {
      size_t n = CountNear(s, rgb[0], rgb[1], rgb[2]);
      std::cout << file << ": " << n << " pixels of about " << argv[i + 1] << "\n";
      if (n > 50) status = 1;
      i += 1;
    } else {
      std::cerr << "unknown or incomplete check " << check << "\n";
      status = 2;
    }
  }
  SDL_FreeSurface(s);
  return status;
}
