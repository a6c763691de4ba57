/*
 * Plays a song by itself and measures how far the music is from each tile's note time when the
 * tile crosses the judgement line. BeforeFrame supplies the touches and stages the pause, the
 * failed tile and the continue; AfterFrame samples the music's position and records the crossings;
 * Write matches the two and reports the errors. Samples and crossings carry a segment number that
 * goes up when the music's steady run breaks, so that readings from either side of a break are not
 * mixed.
 */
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
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

constexpr double kLineY = kJudgementLineY;

Transform& Falling(OverlapDetector& tile) {
  return FallingTransform(tile);
}

}  // namespace

// The frame dump is on when the variable exists at all, even if it is set to nothing.
ClockProbe::ClockProbe(Options options)
    : o_(std::move(options)), dumpFrames_(std::getenv("TILEFALL_PROBE_FRAMES") != nullptr) {}

double ClockProbe::SongTime(Engine& engine) const {
  return engine.Clock().Scroll();
}

std::vector<Touch> ClockProbe::BeforeFrame(Engine& engine, double now, double dt) {
  Scene* scene = engine.ActiveScene();
  if (!scene) return {};
  if (!controller_) {
    controller_ = scene->FindObjectOfType<GameController>();
    if (!controller_) return {};
    for (OverlapDetector* tile : scene->FindObjectsOfType<OverlapDetector>()) {
      Tracked t;
      t.lastY = Falling(*tile).Position().y;
      // The note time comes from the tile's height when first seen: 16 units above the line gives
      // 2 s. AfterFrame needs the same height as the starting point for its first step.
      t.noteTime = (t.lastY - kLineY) / 8;
      tiles_[tile] = t;
    }
    // The player presses start and plays; the probe only pauses, lets a tile through, continues.
    player_.SetOn(true);
  }
  if (controller_->GameOverPannel && controller_->GameOverPannel->activeSelf()) finished_ = true;
  if (finished_) return {};

  double song = SongTime(engine);
  // The program sleeps at this point (--debug-stall-at); the tiles after it are labelled.
  if (o_.stallAt >= 0 && !stalled_ && song >= o_.stallAt) {
    stalled_ = true;
    phase_ = "after-stall";
  }
  // The pause is timed by the caller's clock, not by the song's, and ends after at least one
  // second.
  if (paused_ && now - pausedAt_ >= 1) {
    controller_->ResumeGame();
    engine.Time().ResumeTimeScale();
    paused_ = false;
    phase_ = "after-pause";
  }
  // Waits until the player has no finger down, so a pause does not cut into a touch.
  if (o_.pauseAt >= 0 && !pauseDone_ && song >= o_.pauseAt && !player_.FingersDown()) {
    controller_->ShowPausePanel();
    controller_->PauseGame();
    paused_ = pauseDone_ = true;
    pausedAt_ = now;
  }
  bool offer = controller_->AdPannel && controller_->AdPannel->activeSelf();
  // An offer is expected just once, after the deliberate miss and before the continue. One that
  // comes earlier or later means a tile failed by accident.
  if (offer && (!missDone_ || continued_)) {
    // A tile failed that the probe meant to hit: the run ends with the reason.
    GameObject* reason = scene->Find("GameOverReasonText");
    auto* text = reason ? reason->GetComponent<Text>() : nullptr;
    failure_ = "a tile failed at song time " + std::to_string(song) + ": " +
               (text ? text->text : std::string("?"));
    finished_ = true;
    return {};
  }
  if (offer && missDone_ && !continued_) {
    engine.Store().SetInt(progress::TotalDiamonds, 5);
    controller_->ContinueGame();
    continued_ = true;
    phase_ = "after-continue";
  }
  // Comes after the offer checks, so the offer that this miss leads to is met in a later frame,
  // with missDone_ already set.
  if (o_.missAt >= 0 && !missDone_ && song >= o_.missAt && !controller_->gameOver) {
    player_.LetNextTileThrough();
    missDone_ = true;
  }
  return player_.Collect(engine, dt);
}

// now and clock() have to share one time base, because Write compares sample times with crossing
// times.
void ClockProbe::AfterFrame(Engine& engine, double now, const std::function<double()>& clock) {
  if (!controller_ || !controller_->GameMusic || !engine.ActiveScene()) return;
  AudioSource& music = *controller_->GameMusic;
  bool playing = music.IsPlaying();
  double pitch = music.Pitch();
  double before = clock();
  double heard = playing ? music.HeardTime() : 0;
  double after = clock();
  // The position was read somewhere between the two clock readings, so their middle is taken as
  // its moment. If they lie too far apart that moment is too uncertain, and the sample is dropped.
  double readAt = (before + after) / 2;
  bool read = playing && after - before <= kMaxReadSeconds;
  if (read) {
    // While the music runs evenly this value stays the same: 10 s heard at 110 and 12 s heard at
    // 112 both give -100 at pitch 1. A jump of more than 0.06 s therefore means the position has
    // shifted, and a new segment begins.
    double base = heard - readAt * pitch;
    if (!lastPlaying_ || pitch != lastPitch_ || std::abs(base - lastBase_) > 0.06) ++segment_;
    lastBase_ = base;
    samples_.push_back({readAt, heard, pitch, segment_});
  }
  if (dumpFrames_ && playing) {
    const SongClock& c = engine.Clock();
    frames_.push_back(
        {now, read, readAt, heard, pitch, segment_, c.HeardEstimate(), c.Target(), c.Scroll()});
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
    // One live tile's movement stands for the whole field. It must be taken before the loop below
    // overwrites lastY. Tiles already moving on their own are passed over, except those tagged
    // SwipeTile.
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
      t.gone = true;
      // A destroyed tile is carried on by the shared movement; with nothing to measure it stays
      // where it was for this frame.
      y = t.lastY - (measured ? fall : 0);
    }
    if (!t.crossed && t.lastReal >= 0 && t.lastY > kLineY && y <= kLineY) {
      // Interpolates between the two frames. From 0.3 above the line to 0.1 below it in 16 ms, the
      // crossing falls at 0.3 / 0.4 of the step, 12 ms in.
      double r = t.lastReal + (now - t.lastReal) * (t.lastY - kLineY) / (t.lastY - y);
      // A segment of -1 marks a crossing met while no music was playing.
      crossings_.push_back({t.noteTime, r, playing ? segment_ : -1, phase_});
      t.crossed = true;
    }
    t.lastY = y;
    t.lastReal = now;
    // A destroyed tile is kept until it has crossed, since its crossing is still wanted. erase
    // returns the next element, so the loop must not step on again.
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
      // Each sample is reduced to the music position it implies at real time 0, which makes
      // samples from different moments comparable. The largest is the reading that is furthest
      // ahead.
      best = std::max(best, s.heard - s.real * s.pitch);
      pitch = s.pitch;
    }
    // Tiles met by music that is not playing, or by the music restarted for the last tile at
    // another pitch, have no note time to compare with.
    if (best < -1e29 || pitch != 1) {
      ++unmeasured;
      continue;
    }
    // With best at -100 and a crossing at 130.25, the music stands at 30.25 s; against a note time
    // of 30.24 s the error is +10 ms, the music being ahead of the tile.
    double music = best + c.real * pitch;
    double error = (music - c.noteTime) * 1000;
    errors.push_back(std::abs(error));
    worstByPhase[c.phase] = std::max(worstByPhase[c.phase], std::abs(error));
    char line[160];
    std::snprintf(line, sizeof line, "%.4f %.4f %.4f %+.2f %s\n", c.noteTime, c.real, music, error,
                  c.phase.c_str());
    out << line;
  }
  // The median and the maximum in the summary are read by position, so the list must be sorted
  // first.
  std::sort(errors.begin(), errors.end());
  if (dumpFrames_) {
    // The best reading around a moment, as for the tiles; none when there is none.
    auto best = [&](double at, int segment) {
      double b = -1e30;
      for (const Sample& s : samples_)
        if (s.segment == segment && std::abs(s.real - at) <= 1.5)
          b = std::max(b, s.heard - s.real * s.pitch);
      return b;
    };
    std::ofstream frames(o_.output + ".frames");
    frames << "# frame-s heard-ms estimate-ms behind-target-ms step-ms (ms against the best "
              "reading; heard '-': the reading was preempted)\n";
    double lastScroll = 0;
    for (const Frame& f : frames_) {
      double b = best(f.at, f.segment);
      // Frames with no sample nearby in their segment have nothing to be compared with and are
      // left out.
      if (b < -1e29) continue;
      char line[160];
      char heardText[32] = "-";
      if (f.read)
        std::snprintf(heardText, sizeof heardText, "%.3f",
                      (f.heard - (b + f.readAt * f.pitch)) * 1000);
      std::snprintf(line, sizeof line, "%.4f %s %.3f %.3f %.2f\n", f.at, heardText,
                    (f.estimate - (b + f.at * f.pitch)) * 1000, (f.target - f.scroll) * 1000,
                    (f.scroll - lastScroll) * 1000);
      frames << line;
      lastScroll = f.scroll;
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
  // Succeeds only if the stream is still good and no tile failed by accident; large errors alone
  // do not make it false.
  return static_cast<bool>(out) && failure_.empty();
}

}  // namespace tf
