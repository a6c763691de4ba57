#include "Scripts/SettingsScripts/AudioCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/audio/AudioSource.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputSystem.h"
#include "platform/log/PlatformLog.h"
#include "platform/time/GameTime.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Widgets.h"

namespace tf {

void AudioCalibration::Reflect(TypeBuilder<AudioCalibration>& t) {
  t.Field("Panel", &AudioCalibration::Panel);
  t.Field("OffsetText", &AudioCalibration::OffsetText);
  t.Field("StatusText", &AudioCalibration::StatusText);
  t.Field("MusicText", &AudioCalibration::MusicText);
  t.Field("EffectsText", &AudioCalibration::EffectsText);
  t.Field("Beat", &AudioCalibration::Beat);
  t.Field("TapArea", &AudioCalibration::TapArea);
  t.Field("Click", &AudioCalibration::Click);
  t.Field("BeatSeconds", &AudioCalibration::BeatSeconds);
  t.Field("TapsNeeded", &AudioCalibration::TapsNeeded);
  t.Method("Open", &AudioCalibration::Open);
  t.Method("Close", &AudioCalibration::Close);
  t.Method("Save", &AudioCalibration::Save);
  t.Method("StartTapping", &AudioCalibration::StartTapping);
  t.Method("OffsetDown", &AudioCalibration::OffsetDown);
  t.Method("OffsetUp", &AudioCalibration::OffsetUp);
  t.Method("MusicDown", &AudioCalibration::MusicDown);
  t.Method("MusicUp", &AudioCalibration::MusicUp);
  t.Method("EffectsDown", &AudioCalibration::EffectsDown);
  t.Method("EffectsUp", &AudioCalibration::EffectsUp);
}

int AudioCalibration::OffsetFromTaps(std::vector<double> delays) {
  if (delays.empty()) return 0;
  std::sort(delays.begin(), delays.end());
  size_t n = delays.size();
  double median = n % 2 ? delays[n / 2] : (delays[n / 2 - 1] + delays[n / 2]) / 2;
  int ms = static_cast<int>(std::lround(median * 1000));
  return std::clamp(ms, -PlayerSettings::kMaxOffsetMs, PlayerSettings::kMaxOffsetMs);
}

void AudioCalibration::Start() {
  edited_ = engine().Settings();
  Show();
}

void AudioCalibration::Open() {
  edited_ = engine().Settings();
  tapping_ = false;
  SetText(StatusText, "Tap Start, then tap the circle with each click.");
  SetShown(Panel, true);
  Show();
}

void AudioCalibration::Close() {
  tapping_ = false;
  SetShown(Panel, false);
}

void AudioCalibration::Save() {
  tapping_ = false;
  std::string why;
  if (engine().ChangeSettings(edited_, &why))
    SetText(StatusText, "Saved.");
  else
    SetText(StatusText, "Not saved: " + why);
  Log().Info("settings: audio offset " + std::to_string(edited_.audioOffsetMs) + " ms" +
             (why.empty() ? "" : " (" + why + ")"));
}

void AudioCalibration::StartTapping() {
  tapping_ = true;
  onsets_.clear();
  delays_.clear();
  beatsPlayed_ = 0;
  nextBeat_ = Time().RealTimeMs() / 1000 + 0.5;
  SetText(StatusText, "Tap with each click: 0 of " + std::to_string(TapsNeeded));
}

void AudioCalibration::Nudge(int ms) {
  edited_.audioOffsetMs = std::clamp(edited_.audioOffsetMs + ms, -PlayerSettings::kMaxOffsetMs,
                                     PlayerSettings::kMaxOffsetMs);
  Show();
}

void AudioCalibration::Volume(float& volume, float step) {
  volume = std::clamp(std::round((volume + step) * 10) / 10, 0.0f, 1.0f);
  Show();
}

void AudioCalibration::Show() {
  char text[64];
  std::snprintf(text, sizeof text, "Offset: %+d ms", edited_.audioOffsetMs);
  SetText(OffsetText, text);
  SetText(MusicText, "Music " + std::to_string(std::lround(edited_.musicVolume * 100)) + "%");
  SetText(EffectsText, "Effects " + std::to_string(std::lround(edited_.effectsVolume * 100)) + "%");
}

void AudioCalibration::Tapped(double at) {
  if (onsets_.empty()) return;
  // The nearest click that was heard: early taps count as negative delays.
  double best = onsets_.front();
  for (double o : onsets_)
    if (std::abs(at - o) < std::abs(at - best)) best = o;
  if (std::abs(at - best) > BeatSeconds / 2) return;
  delays_.push_back(at - best);
  int n = static_cast<int>(delays_.size());
  if (n < TapsNeeded) {
    SetText(StatusText,
            "Tap with each click: " + std::to_string(n) + " of " + std::to_string(TapsNeeded));
    return;
  }
  tapping_ = false;
  edited_.audioOffsetMs = OffsetFromTaps(delays_);
  SetText(StatusText, "Measured. Save to keep it.");
  Show();
}

void AudioCalibration::Update() {
  double now = Time().RealTimeMs() / 1000;
  double frameStart = lastFrame_;
  lastFrame_ = now;
  if (!tapping_ || !Panel || !Panel->activeSelf()) return;
  if (now >= nextBeat_) {
    if (Click) Click->Play();
    ++beatsPlayed_;
    nextBeat_ += BeatSeconds;
    if (Beat) Beat->color = Color{1, 0.85f, 0.3f, 1};
  } else if (Beat && now >= nextBeat_ - BeatSeconds + 0.12) {
    Beat->color = Color{1, 1, 1, 0.25f};
  }
  // The moment the click was heard: now less how far into the clip the device is.
  if (Click && Click->IsPlaying()) {
    double heard = Click->HeardTime();
    if (heard >= 0) {
      double onset = now - heard;
      if (onsets_.empty() || onset - onsets_.back() > BeatSeconds / 2)
        onsets_.push_back(onset);
      else
        onsets_.back() = onset;
    }
  }
  // Taps: presses on the tap area, at the moment of their event.
  for (const Touch& t : Input().Touches()) {
    if (t.phase != TouchPhase::Began || !TapArea) continue;
    if (!ScreenRectOf(*TapArea, Device().ScreenSize()).Contains(t.position)) continue;
    Tapped(frameStart + t.frameFraction * (now - frameStart));
  }
  if (beatsPlayed_ > TapsNeeded * 3 && tapping_) {
    tapping_ = false;
    SetText(StatusText, "Too few taps with the clicks. Start again?");
  }
}

}  // namespace tf
