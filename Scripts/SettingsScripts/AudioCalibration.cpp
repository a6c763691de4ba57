/*
 * Edits a copy of the player settings and can measure the audio offset from taps. Buttons change
 * edited_ and Show prints it; the engine gets it only through Save. During a measurement, Update
 * plays the clicks, tells taps_ when each is heard, adds the taps and passes the resolved matches
 * to Counted. Counted ends the run once taps_ yields a result, and Update ends it when too many
 * beats pass without one.
 */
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
  t.Field("TapsText", &AudioCalibration::TapsText);
  t.Field("HitErrorsText", &AudioCalibration::HitErrorsText);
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
  t.Method("ToggleHitErrors", &AudioCalibration::ToggleHitErrors);
}

namespace {

// "12 ms late", "8 ms early", "on time" (within a millisecond).
std::string DelayWords(double seconds) {
  // Rounds to whole milliseconds before choosing the words: 0.0004 s is "on time", -0.0084 s is "8
  // ms early".
  long ms = std::lround(seconds * 1000);
  if (ms == 0) return "on time";
  return std::to_string(std::labs(ms)) + (ms > 0 ? " ms late" : " ms early");
}

const Color kBeatLit{1, 0.85f, 0.3f, 1};
const Color kBeatDim{1, 1, 1, 0.25f};

}  // namespace

void AudioCalibration::Start() {
  edited_ = engine().Settings();
  Show();
}

void AudioCalibration::Open() {
  // A fresh copy on each opening drops the edits that an earlier Close left unsaved.
  edited_ = engine().Settings();
  tapping_ = false;
  SetText(StatusText, "Tap Start, then tap the circle with each click.");
  SetText(TapsText, "");
  if (Beat) Beat->color = kBeatDim;
  SetShown(Panel, true);
  Show();
}

void AudioCalibration::Close() {
  tapping_ = false;
  if (Beat) Beat->color = kBeatDim;
  SetShown(Panel, false);
}

// Leaves TapsText alone, so the row of delays stays readable after the run.
void AudioCalibration::StopTapping(const std::string& status) {
  tapping_ = false;
  if (Beat) Beat->color = kBeatDim;
  SetText(StatusText, status);
}

void AudioCalibration::Save() {
  // Ends a running measurement first, so that it can't change the offset after the save.
  if (tapping_) StopTapping("");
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
  beatsPlayed_ = 0;
  // Times here are in seconds; the first click comes half a second after the press.
  nextBeat_ = Time().RealTimeMs() / 1000 + 0.5;
  // Rebuilt for each run because BeatSeconds is a scene setting and may differ from the 0.6 the
  // member starts with.
  taps_ = CalibrationTaps(BeatSeconds);
  taps_.Clear(nextBeat_);
  SetText(StatusText, "Tap with each click: 0 of " + std::to_string(TapsNeeded));
  SetText(TapsText, "");
}

void AudioCalibration::Nudge(int ms) {
  edited_.audioOffsetMs = std::clamp(edited_.audioOffsetMs + ms, -PlayerSettings::kMaxOffsetMs,
                                     PlayerSettings::kMaxOffsetMs);
  Show();
}

void AudioCalibration::Volume(float& volume, float step) {
  // Snapping to tenths keeps float errors from building up over repeated steps: 0.72 + 0.1 becomes
  // 0.8, and 1.0 + 0.1 is held at 1.0.
  volume = std::clamp(std::round((volume + step) * 10) / 10, 0.0f, 1.0f);
  Show();
}

void AudioCalibration::ToggleHitErrors() {
  edited_.showHitErrors = !edited_.showHitErrors;
  Show();
}

void AudioCalibration::Show() {
  char text[64];
  std::snprintf(text, sizeof text, "Offset: %+d ms", edited_.audioOffsetMs);
  SetText(OffsetText, text);
  SetText(MusicText, "Music " + std::to_string(std::lround(edited_.musicVolume * 100)) + "%");
  SetText(EffectsText, "Effects " + std::to_string(std::lround(edited_.effectsVolume * 100)) + "%");
  SetText(HitErrorsText, edited_.showHitErrors ? "Hit timing marks: On" : "Hit timing marks: Off");
}

void AudioCalibration::Counted(const std::vector<CalibrationTaps::Match>& matched) {
  // Most frames resolve no tap, and the status must then keep its last message.
  if (matched.empty()) return;
  // The row of delays: the latest taps, newest last, as many as fit.
  std::string row;
  const auto& all = taps_.Matches();
  // With 11 matches the row starts at element 3 and shows the last eight.
  size_t from = all.size() > 8 ? all.size() - 8 : 0;
  for (size_t i = from; i < all.size(); ++i) {
    char ms[16];
    std::snprintf(ms, sizeof ms, "%+ld", std::lround(all[i].delay * 1000));
    row += (row.empty() ? "" : "  ") + std::string(ms);
  }
  SetText(TapsText, row);
  auto result = taps_.Measure(TapsNeeded, PlayerSettings::kMaxOffsetMs);
  if (!result) {
    SetText(StatusText, "Tap " + std::to_string(taps_.Kept()) + " of " +
                            std::to_string(TapsNeeded) + ": " + DelayWords(matched.back().delay));
    return;
  }
  // Replaces the offset in the edited copy only, including one set by hand.
  edited_.audioOffsetMs = result->offsetMs;
  std::string status = "Measured from " + std::to_string(result->kept) + " taps";
  if (result->dropped > 0) status += " (" + std::to_string(result->dropped) + " left out)";
  StopTapping(status + ". Save to keep it.");
  Show();
}

void AudioCalibration::Update() {
  double now = Time().RealTimeMs() / 1000;
  double frameStart = lastFrame_;
  // Updated before the early return, so that the first frame of a run gets the true start of its
  // frame rather than an old time.
  lastFrame_ = now;
  if (!tapping_ || !Panel || !Panel->activeSelf()) return;
  if (now >= nextBeat_) {
    if (Click) Click->Play();
    ++beatsPlayed_;
    // Advances from the planned time, not from now, so late frames don't shift the beat: a click
    // due at 10.0 and played at 10.012 is still followed by one due at 10.6.
    nextBeat_ += BeatSeconds;
    taps_.Started(now, nextBeat_);
  }
  // The moment the click is heard: now less how far into the clip the listener is (a
  // negative position: it is still on its way, as with a slow wireless output).
  if (Click && Click->IsPlaying()) taps_.Heard(now - Click->HeardTime());
  // Without a sound output nothing is heard: the taps go by the flashing circle.
  if (!Click || (beatsPlayed_ > 0 && !Click->IsPlaying() && !taps_.LatestHeardAt()))
    taps_.Heard(now);
  // The circle flashes when the click is heard, so that eyes and ears agree.
  if (Beat) {
    auto heardAt = taps_.LatestHeardAt();
    // The heard time can lie ahead: at 10.25 with a clip position of -0.1 it is 10.35, so the
    // circle waits until then and stays lit for 0.12 s. The tiny tolerance absorbs rounding when
    // both times are equal.
    bool lit = heardAt && now >= *heardAt - 1e-9 && now < *heardAt + 0.12;
    Beat->color = lit ? kBeatLit : kBeatDim;
  }
  // Taps: presses on the tap area, at the moment of their event.
  for (const Touch& t : Input().Touches()) {
    if (t.phase != TouchPhase::Began || !TapArea) continue;
    if (!ScreenRectOf(*TapArea, Device().ScreenSize()).Contains(t.position)) continue;
    // Places the tap inside the frame instead of at its end: a frame from 5.000 to 5.020 with
    // fraction 0.25 gives 5.005. Without this, delays would be as coarse as the frame rate.
    taps_.Tap(frameStart + t.frameFraction * (now - frameStart));
  }
  Counted(taps_.Resolve());
  // Counted may just have finished the run, so tapping_ is tested again to keep its result
  // message. With 8 taps needed, the run is given up at the 25th click.
  if (tapping_ && beatsPlayed_ > TapsNeeded * 3)
    StopTapping("Too few taps with the clicks: the offset is unchanged. Start again?");
}

}  // namespace tf
