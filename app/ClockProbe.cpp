#include "app/ClockProbe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "Scripts/AutoPlay/AutoPlayer.h"
#include "Scripts/GameController.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/audio/AudioSource.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

constexpr double kLineY = kJudgementLineY;
// A finger comes down on a tile once its origin is this low: inside the band, early enough
// that the tile is judged before it passes the middle.
constexpr double kHitY = -2.3;
constexpr double kSwipePixels = 40;

Transform& Falling(OverlapDetector& tile) {
  return FallingTransform(tile);
}

}  // namespace

int ClockProbe::FreeFinger(const std::set<int>& taken0) const {
  std::set<int> taken = taken0;
  for (auto& [tile, t] : tiles_)
    if (t.finger >= 0) taken.insert(t.finger);
  for (auto& r : releases_) taken.insert(r.fingerId);
  for (int f = 1; f < 10; ++f)
    if (!taken.count(f)) return f;
  return -1;
}

std::vector<Touch> ClockProbe::Slotted(std::vector<Touch> touches) {
  // Swipes are tracked by the position in the touch list: every finger keeps its place, a
  // finger that is up is held still far off the screen.
  std::vector<Touch> slots;
  for (int f = 1; f < 10; ++f) {
    Touch t{f, {-1000, -1000}, TouchPhase::Stationary};
    for (const Touch& given : touches)
      if (given.fingerId == f) t = given;
    slots.push_back(t);
  }
  return slots;
}

double ClockProbe::SongTime(Engine& engine) const {
  return engine.Clock().Scroll();
}

std::vector<Touch> ClockProbe::BeforeFrame(Engine& engine, double now) {
  std::vector<Touch> touches = std::move(releases_);
  releases_.clear();
  std::set<int> released;
  for (auto& r : touches) released.insert(r.fingerId);
  Scene* scene = engine.ActiveScene();
  if (!scene) return {};
  if (!controller_) {
    controller_ = scene->FindObjectOfType<GameController>();
    if (!controller_) return {};
    for (OverlapDetector* tile : scene->FindObjectsOfType<OverlapDetector>()) {
      Tracked t;
      t.lastY = Falling(*tile).Position().y;
      t.noteTime = (t.lastY - kLineY) / 8;
      tiles_[tile] = t;
    }
  }
  if (!started_) {
    controller_->StartGame();
    started_ = true;
    return {};
  }
  if (controller_->GameOverPannel && controller_->GameOverPannel->activeSelf()) finished_ = true;
  const Camera* camera = scene->FindObjectOfType<Camera>();
  if (!camera || finished_) return Slotted(std::move(touches));

  std::vector<OverlapDetector*> live = scene->FindObjectsOfType<OverlapDetector>();
  std::set<OverlapDetector*> alive(live.begin(), live.end());
  bool fingersDown = false;
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    auto& [tile, t] = *it;
    if (t.gone) {
      ++it;
      continue;
    }
    if (!alive.count(tile)) {
      // A hold that completed: its finger comes up.
      if (t.finger >= 0 && t.phase > 0 && !released.count(t.finger)) {
        touches.push_back({t.finger, {0, 0}, TouchPhase::Ended});
        released.insert(t.finger);
      }
      it = tiles_.erase(it);
      continue;
    }
    if (t.finger >= 0) fingersDown = true;
    ++it;
  }

  double song = SongTime(engine);
  // The program sleeps at this point (--debug-stall-at); the tiles after it are labelled.
  if (o_.stallAt >= 0 && !stalled_ && song >= o_.stallAt) {
    stalled_ = true;
    phase_ = "after-stall";
  }
  if (paused_ && now - pausedAt_ >= 1) {
    controller_->ResumeGame();
    engine.Time().ResumeTimeScale();
    paused_ = false;
    phase_ = "after-pause";
  }
  if (o_.pauseAt >= 0 && !pauseDone_ && song >= o_.pauseAt && !fingersDown) {
    controller_->ShowPausePanel();
    controller_->PauseGame();
    paused_ = pauseDone_ = true;
    pausedAt_ = now;
  }
  bool offer = controller_->AdPannel && controller_->AdPannel->activeSelf();
  if (offer && (!missDone_ || continued_)) {
    // A tile failed that the probe meant to hit: the run ends with the reason.
    GameObject* reason = scene->Find("GameOverReasonText");
    auto* text = reason ? reason->GetComponent<Text>() : nullptr;
    failure_ = "a tile failed at song time " + std::to_string(song) + ": " +
               (text ? text->text : std::string("?"));
    finished_ = true;
    return Slotted(std::move(touches));
  }
  if (offer && missDone_ && !continued_) {
    engine.Store().SetInt(progress::TotalDiamonds, 5);
    controller_->ContinueGame();
    continued_ = true;
    missed_ = nullptr;
    phase_ = "after-continue";
  }
  if (controller_->gameOver) return Slotted(std::move(touches));

  for (auto& [tile, t] : tiles_) {
    if (t.gone) continue;
    Vec2 at = camera->WorldToScreenPoint(tile->gameObject->transform.Position());
    if (t.finger >= 0) {
      ++t.phase;
      const std::string& tag = tile->gameObject->tag;
      if (tag == "HoldTile") {
        touches.push_back({t.finger, at, TouchPhase::Stationary});
      } else if (tag == "SwipeTile" && t.phase == 1) {
        Vec2 d{tile->IsRightSwipe  ? 1.0f
               : tile->IsLeftSwipe ? -1.0f
                                   : 0.0f,
               tile->IsUpSwipe     ? 1.0f
               : tile->IsDownSwipe ? -1.0f
                                   : 0.0f};
        if (d.x != 0) d.y = 0;
        touches.push_back({t.finger,
                           {t.start.x + d.x * static_cast<float>(kSwipePixels),
                            t.start.y + d.y * static_cast<float>(kSwipePixels)},
                           TouchPhase::Moved});
      } else {
        touches.push_back({t.finger, at, TouchPhase::Ended});
        released.insert(t.finger);
        t.finger = -2;  // done with this tile
      }
      continue;
    }
    if (t.finger == -2 || tile == missed_) continue;
    if (Falling(*tile).Position().y > kHitY) continue;
    if (o_.missAt >= 0 && !missDone_ && song >= o_.missAt) {
      missed_ = tile;
      missDone_ = true;
      continue;
    }
    int f = FreeFinger(released);
    if (f < 0) continue;
    t.finger = f;
    t.phase = 0;
    t.start = at;
    touches.push_back({f, at, TouchPhase::Began});
  }
  return Slotted(std::move(touches));
}

void ClockProbe::AfterFrame(Engine& engine, double now, double readAt) {
  if (!controller_ || !controller_->GameMusic || !engine.ActiveScene()) return;
  AudioSource& music = *controller_->GameMusic;
  bool playing = music.IsPlaying();
  double pitch = music.Pitch();
  if (playing) {
    double heard = music.HeardTime();
    double base = heard - readAt * pitch;
    if (!lastPlaying_ || pitch != lastPitch_ || std::abs(base - lastBase_) > 0.06) ++segment_;
    lastBase_ = base;
    samples_.push_back({readAt, heard, pitch, segment_, engine.Clock().HeardEstimate()});
  }
  lastPlaying_ = playing;
  lastPitch_ = pitch;
  // Tiles destroyed in the frame are gone from the scene already. Every tile falls alike (and
  // moves up alike on a continue), so a tile that was hit before it reached the line goes on
  // as the live ones do, to give its crossing too.
  std::vector<OverlapDetector*> live = engine.ActiveScene()->FindObjectsOfType<OverlapDetector>();
  std::set<OverlapDetector*> alive(live.begin(), live.end());
  double fall = 0;
  bool measured = false;
  for (auto& [tile, t] : tiles_) {
    if (t.gone || !alive.count(tile) || (tile->IsMoving && tile->gameObject->tag != "SwipeTile"))
      continue;
    fall = t.lastY - Falling(*tile).Position().y;
    measured = true;
    break;
  }
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    auto& [tile, t] = *it;
    double y;
    if (!t.gone && alive.count(tile)) {
      y = Falling(*tile).Position().y;
    } else {
      if (!t.gone && t.finger >= 0 && t.phase > 0)
        releases_.push_back({t.finger, {0, 0}, TouchPhase::Ended});
      t.gone = true;
      t.finger = -2;
      y = t.lastY - (measured ? fall : 0);
    }
    if (!t.crossed && t.lastReal >= 0 && t.lastY > kLineY && y <= kLineY) {
      double r = t.lastReal + (now - t.lastReal) * (t.lastY - kLineY) / (t.lastY - y);
      crossings_.push_back({t.noteTime, r, playing ? segment_ : -1, phase_});
      t.crossed = true;
    }
    t.lastY = y;
    t.lastReal = now;
    if (t.gone && t.crossed) {
      it = tiles_.erase(it);
      continue;
    }
    ++it;
  }
}

bool ClockProbe::Write(std::string& summary) const {
  std::ofstream out(o_.output);
  if (!out) {
    summary = "cannot write " + o_.output;
    return false;
  }
  out << "# note-time-s crossing-real-s music-s error-ms phase\n";
  std::vector<double> errors;
  std::map<std::string, double> worstByPhase;
  int unmeasured = 0;
  for (const Crossing& c : crossings_) {
    // The freshest reading of the same stretch of playing within 1.5 s of the moment.
    double best = -1e30, pitch = 1;
    for (const Sample& s : samples_) {
      if (s.segment != c.segment || std::abs(s.real - c.real) > 1.5) continue;
      best = std::max(best, s.heard - s.real * s.pitch);
      pitch = s.pitch;
    }
    // Tiles met by music that is not playing, or by the music restarted for the last tile at
    // another pitch, have no note time to compare with.
    if (best < -1e29 || pitch != 1) {
      ++unmeasured;
      continue;
    }
    double music = best + c.real * pitch;
    double error = (music - c.noteTime) * 1000;
    errors.push_back(std::abs(error));
    worstByPhase[c.phase] = std::max(worstByPhase[c.phase], std::abs(error));
    char line[160];
    std::snprintf(line, sizeof line, "%.4f %.4f %.4f %+.2f %s\n", c.noteTime, c.real, music, error,
                  c.phase.c_str());
    out << line;
  }
  std::sort(errors.begin(), errors.end());
  if (std::getenv("TILEFALL_PROBE_FRAMES")) {
    std::ofstream frames(o_.output + ".frames");
    for (const Sample& s : samples_) {
      double best = -1e30;
      for (const Sample& t : samples_)
        if (t.segment == s.segment && std::abs(t.real - s.real) <= 1.5)
          best = std::max(best, t.heard - t.real * t.pitch);
      frames << s.real << " " << (s.heard - (best + s.real * s.pitch)) * 1000 << " "
             << (s.estimate - (best + s.real * s.pitch)) * 1000 << "\n";
    }
  }
  char text[256];
  std::snprintf(text, sizeof text,
                "%zu tiles measured (%d not), |music - note| median %.2f ms, max %.2f ms",
                errors.size(), unmeasured, errors.empty() ? 0.0 : errors[errors.size() / 2],
                errors.empty() ? 0.0 : errors.back());
  summary = text;
  if (!failure_.empty()) summary += "; " + failure_;
  for (auto& [phase, worst] : worstByPhase) {
    std::snprintf(text, sizeof text, "; %s max %.2f ms", phase.c_str(), worst);
    summary += text;
  }
  out << "# " << summary << "\n";
  return static_cast<bool>(out) && failure_.empty();
}

}  // namespace tf
