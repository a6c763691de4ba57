#pragma once
#include <string>
#include <vector>

#include "tools/song/MidiFile.h"
#include "tools/song/SongTimeline.h"

namespace tf::song {

// Interleaved stereo samples at SongTimeline::kSampleRate.
struct StereoAudio {
  std::vector<float> samples;
  size_t Frames() const { return samples.size() / 2; }
};

// Plays every channel event of the file into libfluidsynth at its exact sample on the timeline
// (no real-time player), then lets the last notes ring out for `tail` seconds.
StereoAudio RenderSong(const MidiFile& midi, const SongTimeline& timeline,
                       const std::string& soundFont, double tail = 2.0);

// Scales the audio to a common loudness (RMS of the sounding part), then limits its peaks to
// -0.4 dBFS so that nothing clips; returns the gain applied before the limiter.
double MatchLoudness(StereoAudio& audio, double targetRmsDb);
// The RMS level in dB of full scale over the frames [first, last).
double RmsDb(const StereoAudio& audio, size_t first, size_t last);
double PeakOf(const StereoAudio& audio);

// Linear fades over the first `in` and the last `out` seconds.
void Fade(StereoAudio& audio, double in, double out);
// [start, start + length) seconds, cut to the audio's end.
StereoAudio Excerpt(const StereoAudio& audio, double start, double length);

// OGG Vorbis through libsndfile; written to a temporary file and renamed, so that a failed
// write leaves no half file.
void WriteOgg(const std::string& path, const StereoAudio& audio, double quality = 0.45);

}  // namespace tf::song
