// Exits 0 when two audio files decode to the same frames (an OGG file's stream serial number
// is random, so equal music can differ in its bytes).
#include <sndfile.h>

#include <cstdio>
#include <vector>

namespace {
bool Decode(const char* path, SF_INFO& info, std::vector<float>& samples) {
  SNDFILE* f = sf_open(path, SFM_READ, &info);
  if (!f) return false;
  samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  return read == info.frames;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tilefall-same-audio A B\n");
    return 2;
  }
  SF_INFO a{}, b{};
  std::vector<float> sa, sb;
  if (!Decode(argv[1], a, sa) || !Decode(argv[2], b, sb)) {
    std::fprintf(stderr, "cannot decode %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  if (a.samplerate != b.samplerate || a.channels != b.channels || sa != sb) {
    std::fprintf(stderr, "%s and %s sound different\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
