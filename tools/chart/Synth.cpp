/*
 * Synthesises four short sounds and saves them as 16-bit mono WAV files. Each one starts as a
 * silent buffer of fixed length; tones, and for the tap some noise, are added into it, then it is
 * normalised and written. The mixing steps add to what is there, so normalising has to come last.
 */
#include "tools/chart/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

namespace tf::chart {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Equal temperament around note 69 = 440 Hz: 12 steps up doubles it, so 81 gives 880 Hz.
double NoteHz(int midi) {
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Adds a decaying tone at `start` seconds.
void AddTone(std::vector<float>& out, int rate, double start, double length, double hz, double gain,
             double decay, double harmonics) {
  const auto first = static_cast<size_t>(std::max(0.0, start * rate));
  const auto count = static_cast<size_t>(length * rate);
  // Stops at the end of the buffer, so a tone that is too long is cut off rather than enlarging
  // it.
  for (size_t i = 0; i < count && first + i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    // The second factor ramps up over 1/400 s = 2.5 ms, which avoids a click at the start. With a
    // decay of 40 the first factor falls to about 37% after 25 ms.
    double env = std::exp(-t * decay) * std::min(1.0, t * 400.0);
    double phase = 2 * kPi * hz * t;
    // With `harmonics` at 0.3 the second harmonic has 0.15 of the fundamental's strength and the
    // third 0.075.
    double v = std::sin(phase) + harmonics * std::sin(2 * phase) * 0.5 +
               harmonics * std::sin(3 * phase) * 0.25;
    out[first + i] += static_cast<float>(v * env * gain);
  }
}

void AddNoise(std::vector<float>& out, int rate, double start, double length, double gain,
              double decay, std::mt19937& rng) {
  std::uniform_real_distribution<float> noise(-1, 1);
  const auto first = static_cast<size_t>(start * rate);
  const auto count = static_cast<size_t>(length * rate);
  float previous = 0;
  for (size_t i = 0; i < count && first + i < out.size(); ++i) {
    double t = static_cast<double>(i) / rate;
    float n = noise(rng);
    float high = n - previous;  // a crude high-pass keeps it a hat, not a hiss
    previous = n;
    out[first + i] += static_cast<float>(high * std::exp(-t * decay) * gain);
  }
}

void Normalise(std::vector<float>& samples, float peak) {
  float max = 0;
  for (float s : samples) max = std::max(max, std::abs(s));
  // A silent buffer is left alone, as the next line would divide by zero.
  if (max <= 0) return;
  // The tanh rounds off loud parts. The loudest sample reaches tanh(1.2) = 0.83 of `peak`, so 0.7
  // yields about 0.58.
  for (float& s : samples) s = std::tanh(s / max * 1.2f) * peak;
}

}  // namespace

void WriteSoundEffects(const std::string& directory, int rate) {
  std::filesystem::create_directories(directory);
  // A fixed seed, so the noise is the same on each run.
  std::mt19937 rng(3);
  {
    std::vector<float> tap(static_cast<size_t>(0.12 * rate), 0.0f);
    AddTone(tap, rate, 0, 0.12, 1320, 0.6, 40, 0.3);
    AddNoise(tap, rate, 0, 0.02, 0.3, 200, rng);
    Normalise(tap, 0.7f);
    WriteWav(directory + "/tap.wav", tap, rate);
  }
  {
    std::vector<float> fail(static_cast<size_t>(0.9 * rate), 0.0f);
    // Three falling notes, 64, 60 and 56, each 0.18 s after the last. The third ends at 0.36 + 0.5
    // = 0.86 s, inside the 0.9 s buffer.
    for (int k = 0; k < 3; ++k) AddTone(fail, rate, k * 0.18, 0.5, NoteHz(64 - k * 4), 0.5, 4, 0.8);
    Normalise(fail, 0.7f);
    WriteWav(directory + "/fail.wav", fail, rate);
  }
  {
    std::vector<float> click(static_cast<size_t>(0.06 * rate), 0.0f);
    AddTone(click, rate, 0, 0.06, 880, 0.5, 70, 0.1);
    Normalise(click, 0.5f);
    WriteWav(directory + "/click.wav", click, rate);
  }
  {
    std::vector<float> reward(static_cast<size_t>(0.8 * rate), 0.0f);
    const int arp[4] = {72, 76, 79, 84};
    // The fourth note ends at 0.27 + 0.45 = 0.72 s, inside the 0.8 s buffer.
    for (int k = 0; k < 4; ++k) AddTone(reward, rate, k * 0.09, 0.45, NoteHz(arp[k]), 0.4, 6, 0.3);
    Normalise(reward, 0.7f);
    WriteWav(directory + "/reward.wav", reward, rate);
  }
}

void WriteWav(const std::string& path, const std::vector<float>& samples, int rate) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary);
  if (!out) throw ChartError(path + ": cannot be written");
  // Shifting out the low byte first gives the little-endian order WAV requires, whatever the
  // machine's own order.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](uint16_t v) {
    out.put(static_cast<char>(v & 0xff));
    out.put(static_cast<char>(v >> 8));
  };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // Counts what follows this field: 36 header bytes plus the data, so 1000 samples give 2000 bytes
  // and the value 2036.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * 2));
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (float s : samples) {
    // Clamping comes first because a value beyond 16 bits would not survive the cast; 1.0 becomes
    // 32767 and -1.0 becomes -32767.
    auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
    u16(static_cast<uint16_t>(v));
  }
  if (!out) throw ChartError(path + ": cannot be written");
}

}  // namespace tf::chart
