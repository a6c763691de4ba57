#pragma once
#include <string>
#include <vector>

#include "tools/chart/SongSceneBuilder.h"

namespace tf::chart {

// The short sounds of the game: "tap.wav", "fail.wav", "click.wav", "reward.wav".
void WriteSoundEffects(const std::string& directory, int sampleRate);

// 16-bit mono PCM WAV; throws ChartError when the file cannot be written.
void WriteWav(const std::string& path, const std::vector<float>& samples, int sampleRate);

}  // namespace tf::chart
