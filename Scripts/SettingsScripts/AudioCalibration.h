#pragma once
#include <string>
#include <vector>

#include "Scripts/SettingsScripts/CalibrationTaps.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/settings/PlayerSettings.h"

namespace tf {

class AudioSource;
class Image;
class Text;

// The home scene's sound and timing panel: music and effects volumes, the hit timing marks on
// or off, and the audio offset, set by hand or measured. To measure, the panel plays a click on
// a steady beat and the player taps along; each tap is compared with the moment the nearest click
// was heard by the device (its heard position, so the output's latency is already out of it), each
// tap's delay is shown as it is made, and the median of the taps (mis-taps left out, see
// CalibrationTaps) becomes the offset. Save writes the settings file; Close leaves it as it was.
class AudioCalibration : public Component {
 public:
  static void Reflect(TypeBuilder<AudioCalibration>& t);
  void Start() override;
  void Update() override;

  void Open();
  void Close();
  void Save();
  void StartTapping();
  void OffsetDown() { Nudge(-5); }
  void OffsetUp() { Nudge(5); }
  void MusicDown() { Volume(edited_.musicVolume, -0.1f); }
  void MusicUp() { Volume(edited_.musicVolume, 0.1f); }
  void EffectsDown() { Volume(edited_.effectsVolume, -0.1f); }
  void EffectsUp() { Volume(edited_.effectsVolume, 0.1f); }
  void ToggleHitErrors();

  // Scene settings.
  GameObject* Panel = nullptr;
  Text* OffsetText = nullptr;
  Text* StatusText = nullptr;
  Text* MusicText = nullptr;
  Text* EffectsText = nullptr;
  Text* TapsText = nullptr;  // each counted tap's delay, as it is made
  Text* HitErrorsText = nullptr;
  Image* Beat = nullptr;
  GameObject* TapArea = nullptr;
  AudioSource* Click = nullptr;
  float BeatSeconds = 0.6f;
  int TapsNeeded = 8;

 private:
  void Nudge(int ms);
  void Volume(float& volume, float step);
  void Show();
  void Counted(const std::vector<CalibrationTaps::Match>& matched);
  void StopTapping(const std::string& status);

  PlayerSettings edited_;
  bool tapping_ = false;
  double nextBeat_ = 0;
  double lastFrame_ = 0;
  CalibrationTaps taps_{0.6};
  int beatsPlayed_ = 0;
};

}  // namespace tf
