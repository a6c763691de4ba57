// tilefall-png-check FILE WIDTH HEIGHT [MIN_COLOURS]: whether a screenshot exists, has the
// expected size and shows a picture rather than one flat colour (at least MIN_COLOURS distinct
// colours, 64 by default, and no colour covering more than 90 % of it).
#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_map>

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: tilefall-png-check FILE WIDTH HEIGHT [MIN_COLOURS]\n";
    return 2;
  }
  const std::string file = argv[1];
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const size_t minColours = argc == 5 ? static_cast<size_t>(std::atoi(argv[4])) : 64;

  SDL_Surface* loaded = IMG_Load(file.c_str());
  if (!loaded) {
    std::cerr << file << ": cannot be read as an image: " << IMG_GetError() << "\n";
    return 1;
  }
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (!s) {
    std::cerr << file << ": " << SDL_GetError() << "\n";
    return 1;
  }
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
  SDL_FreeSurface(s);
  return status;
}
