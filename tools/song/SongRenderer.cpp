/*
 * Plays a song's MIDI events through fluidsynth into a sample buffer, and levels, trims, fades and
 * saves such buffers. Samples are interleaved, so frame f is samples[2f] on the left and
 * samples[2f + 1] on the right, and the code here keeps to that layout. RenderSong makes the
 * audio, MatchLoudness and Fade change it in place, and Excerpt copies a part out. WriteOgg saves
 * through a temporary file.
 */
#include "tools/song/SongRenderer.h"

#include <fluidsynth.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>

namespace tf::song {

namespace {

struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { delete_fluid_settings(s); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { delete_fluid_synth(s); }
};

// Forwards one channel message. A note-on with velocity 0 is a note-off by the MIDI standard,
// which matches how MidiFile pairs its notes.
void Send(fluid_synth_t* synth, const MidiEvent& e) {
  const int channel = e.status & 0x0f;
  switch (e.status & 0xf0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, e.data1);
      break;
    case 0x90:
      if (e.data2 == 0)
        fluid_synth_noteoff(synth, channel, e.data1);
      else
        fluid_synth_noteon(synth, channel, e.data1, e.data2);
      break;
    case 0xa0:
      fluid_synth_key_pressure(synth, channel, e.data1, e.data2);
      break;
    case 0xb0:
      fluid_synth_cc(synth, channel, e.data1, e.data2);
      break;
    case 0xc0:
      fluid_synth_program_change(synth, channel, e.data1);
      break;
    case 0xd0:
      fluid_synth_channel_pressure(synth, channel, e.data1);
      break;
    case 0xe0:
      // The bend is 14 bits, low seven first: data 0 and 64 give 64 * 128 = 8192, the centre.
      fluid_synth_pitch_bend(synth, channel, e.data1 | (e.data2 << 7));
      break;
    default:
      break;
  }
}

}  // namespace

StereoAudio RenderSong(const MidiFile& midi, const SongTimeline& timeline,
                       const std::string& soundFont, double tail) {
  // Silences warnings, information and debug output for the whole process; error messages keep
  // their handler.
  fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
  fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
  fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  std::unique_ptr<fluid_settings_t, SettingsDeleter> settings(new_fluid_settings());
  if (!settings) throw SongError("fluidsynth: no settings");
  fluid_settings_setnum(settings.get(), "synth.sample-rate", SongTimeline::kSampleRate);
  fluid_settings_setint(settings.get(), "synth.cpu-cores", 1);
  fluid_settings_setint(settings.get(), "synth.threadsafe-api", 0);
  fluid_settings_setnum(settings.get(), "synth.gain", 0.5);
  // Declared after the settings so that it is destroyed first: the synthesiser uses them as long
  // as it lives.
  std::unique_ptr<fluid_synth_t, SynthDeleter> synth(new_fluid_synth(settings.get()));
  if (!synth) throw SongError("fluidsynth: cannot make a synthesiser");
  if (fluid_synth_sfload(synth.get(), soundFont.c_str(), 1) == FLUID_FAILED)
    throw SongError(soundFont + ": not a SoundFont fluidsynth can load");

  std::vector<MidiEvent> events;
  for (const MidiTrack& t : midi.Tracks())
    events.insert(events.end(), t.events.begin(), t.events.end());
  // Tracks were appended one after another, so they are merged by tick, with file order deciding
  // ties. A program change written before a note on the same tick therefore still reaches the
  // synthesiser first.
  std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  StereoAudio audio;
  int64_t rendered = 0;
  // Extends the audio up to `frame`, exclusive. Events that share a sample make it return at once,
  // so they are all sent before the next frame is rendered.
  auto renderTo = [&](int64_t frame) {
    if (frame <= rendered) return;
    audio.samples.resize(static_cast<size_t>(frame) * 2);
    // fluidsynth renders at most a few thousand frames per call well; go in blocks.
    while (rendered < frame) {
      const int block = static_cast<int>(std::min<int64_t>(4096, frame - rendered));
      float* out = audio.samples.data() + static_cast<size_t>(rendered) * 2;
      // Both channels write into the same buffer, with offsets 0 and 1 and a step of 2, which
      // interleaves them.
      if (fluid_synth_write_float(synth.get(), block, out, 0, 2, out, 1, 2) != FLUID_OK)
        throw SongError("fluidsynth: rendering failed");
      rendered += block;
    }
  };
  int64_t end = 0;
  for (const MidiEvent& e : events) {
    const int64_t at = timeline.Sample(e.tick);
    // The sound before the event has to be rendered first; sending the event earlier would let it
    // change frames that precede it.
    renderTo(at);
    Send(synth.get(), e);
    end = std::max(end, at);
  }
  // The tail, in seconds, lets the last notes ring out after the final event.
  renderTo(end + std::llround(tail * SongTimeline::kSampleRate));
  return audio;
}

double RmsDb(const StereoAudio& audio, size_t first, size_t last) {
  last = std::min(last, audio.Frames());
  double sum = 0;
  for (size_t i = first * 2; i < last * 2; ++i)
    sum += static_cast<double>(audio.samples[i]) * audio.samples[i];
  const double count = static_cast<double>(last > first ? (last - first) * 2 : 1);
  return 10 * std::log10(std::max(sum / count, 1e-20));
}

double PeakOf(const StereoAudio& audio) {
  float peak = 0;
  for (float s : audio.samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

namespace {

// Keeps peaks under `ceiling` with a gain that drops ahead of each peak (5 ms look-ahead) and
// recovers over about 100 ms, so that a few loud chords do not make a whole song quieter.
void LimitPeaks(StereoAudio& audio, float ceiling) {
  const size_t frames = audio.Frames();
  const size_t lookAhead = SongTimeline::kSampleRate / 200;
  std::vector<float> peak(frames);
  for (size_t f = 0; f < frames; ++f)
    peak[f] = std::max(std::fabs(audio.samples[f * 2]), std::fabs(audio.samples[f * 2 + 1]));
  // The loudest frame in [f, f + lookAhead], by a sliding maximum.
  std::vector<float> ahead(frames);
  // Holds frame numbers whose peaks fall from front to back, so the front is the loudest in reach.
  // A frame no louder than an earlier one can be dropped, because it also leaves the window
  // sooner. Each frame enters and leaves at most once, which keeps the pass linear.
  std::deque<size_t> window;
  for (size_t f = frames; f-- > 0;) {
    while (!window.empty() && peak[window.back()] <= peak[f]) window.pop_back();
    window.push_back(f);
    while (window.front() > f + lookAhead) window.pop_front();
    ahead[f] = peak[window.front()];
  }
  // The share of the remaining distance recovered per frame. After 0.1 s about 37% of it is left,
  // so a gain of 0.5 is back to about 0.82.
  const float release = 1.0f - std::exp(-1.0f / (0.1f * SongTimeline::kSampleRate));
  float gain = 1;
  for (size_t f = 0; f < frames; ++f) {
    const float wanted = ahead[f] > ceiling ? ceiling / ahead[f] : 1.0f;
    // Drops at once but rises gradually, and does not exceed `wanted`, which is what holds the
    // frame under the ceiling. A peak of 1.9 with a ceiling of 0.95 needs a gain of 0.5.
    gain = wanted < gain ? wanted : gain + (wanted - gain) * release;
    audio.samples[f * 2] *= gain;
    audio.samples[f * 2 + 1] *= gain;
  }
}

}  // namespace

// Measures without the quiet ends, so a long tail does not make the song count as softer than it
// is. The returned gain leaves out what the limiter takes off afterwards.
double MatchLoudness(StereoAudio& audio, double targetRmsDb) {
  // The sounding part: from the first to the last frame above -60 dB.
  size_t first = 0, last = audio.Frames();
  const float threshold = 0.001f;
  while (first < last && std::fabs(audio.samples[first * 2]) < threshold &&
         std::fabs(audio.samples[first * 2 + 1]) < threshold)
    ++first;
  while (last > first && std::fabs(audio.samples[last * 2 - 2]) < threshold &&
         std::fabs(audio.samples[last * 2 - 1]) < threshold)
    --last;
  // Nothing rises above the threshold: the audio stays as it is, since a gain worked out from
  // silence would be enormous.
  if (last <= first) return 1;
  // Decibels to an amplitude factor: 6 dB below the target gives 10^(6 / 20), about 2.
  const double gain = std::pow(10.0, (targetRmsDb - RmsDb(audio, first, last)) / 20);
  for (float& s : audio.samples) s = static_cast<float>(s * gain);
  LimitPeaks(audio, 0.95f);
  return gain;
}

// Linear ramps, with lengths in seconds cut to the length of the audio. The first and last frames
// become 0, and where the ramps overlap both factors apply. A length of 0 skips its loop, so there
// is no division by zero.
void Fade(StereoAudio& audio, double in, double out) {
  const size_t frames = audio.Frames();
  const size_t inFrames = std::min(frames, static_cast<size_t>(in * SongTimeline::kSampleRate));
  const size_t outFrames = std::min(frames, static_cast<size_t>(out * SongTimeline::kSampleRate));
  for (size_t f = 0; f < inFrames; ++f)
    for (int c = 0; c < 2; ++c)
      audio.samples[f * 2 + static_cast<size_t>(c)] *=
          static_cast<float>(f) / static_cast<float>(inFrames);
  // Counts f back from the last frame, so the gain falls towards the end.
  for (size_t f = 0; f < outFrames; ++f)
    for (int c = 0; c < 2; ++c)
      audio.samples[(frames - 1 - f) * 2 + static_cast<size_t>(c)] *=
          static_cast<float>(f) / static_cast<float>(outFrames);
}

StereoAudio Excerpt(const StereoAudio& audio, double start, double length) {
  // Both ends are held to the audio: a start past the end gives an empty excerpt, and a length
  // that is too long gives a shorter one.
  const size_t first = std::min(
      audio.Frames(), static_cast<size_t>(std::llround(start * SongTimeline::kSampleRate)));
  const size_t last =
      std::min(audio.Frames(),
               first + static_cast<size_t>(std::llround(length * SongTimeline::kSampleRate)));
  StereoAudio part;
  part.samples.assign(audio.samples.begin() + static_cast<std::ptrdiff_t>(first * 2),
                      audio.samples.begin() + static_cast<std::ptrdiff_t>(last * 2));
  return part;
}

namespace {
// Writes beside the target and renames at the end, so a failed write does not leave a half-written
// file at `path`.
void WriteAudio(const std::string& path, const StereoAudio& audio, int format, double quality) {
  const std::string temporary = path + ".part";
  SF_INFO info{};
  info.samplerate = SongTimeline::kSampleRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(temporary.c_str(), SFM_WRITE, &info);
  if (!file) throw SongError(path + ": cannot be written: " + sf_strerror(nullptr));
  // Has to come before the first write, when the encoder is set up. A negative quality keeps the
  // library's default.
  if (quality >= 0) sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  const sf_count_t frames = static_cast<sf_count_t>(audio.Frames());
  // In blocks: libsndfile's Vorbis encoder takes large writes badly.
  sf_count_t written = 0;
  while (written < frames) {
    const sf_count_t block = std::min<sf_count_t>(4096, frames - written);
    const sf_count_t done =
        sf_writef_float(file, audio.samples.data() + static_cast<size_t>(written) * 2, block);
    if (done != block) break;
    written += done;
  }
  // Closed even after a short write, to release the file. Closing also writes out what is still
  // buffered, so its result counts as part of the write.
  const int closed = sf_close(file);
  if (written != frames || closed != 0) {
    std::remove(temporary.c_str());
    throw SongError(path + ": cannot be written");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw SongError(path + ": cannot be written");
  }
}

}  // namespace

// Quality runs from 0, the smallest file, to 1, the best sound.
void WriteOgg(const std::string& path, const StereoAudio& audio, double quality) {
  WriteAudio(path, audio, SF_FORMAT_OGG | SF_FORMAT_VORBIS, quality);
}

}  // namespace tf::song
