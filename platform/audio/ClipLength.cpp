/*
 * Reads a clip's length through libsndfile and remembers it by path for the life of the process.
 */
#include "platform/audio/ClipLength.h"

#include <sndfile.h>

#include <map>

namespace tf {

float ClipLengthSeconds(const std::string& path) {
  static std::map<std::string, float> cache;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  float len = 0;
  if (f) {
    if (info.samplerate > 0) len = static_cast<float>(info.frames) / info.samplerate;
    sf_close(f);
  }
  // A failure is kept as 0 too, so that path is not tried again.
  return cache[path] = len;
}

}  // namespace tf
