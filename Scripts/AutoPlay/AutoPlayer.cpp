#include "Scripts/AutoPlay/AutoPlayer.h"

#include <algorithm>
#include <cstdio>

#include "Scripts/GameController.h"
#include "Scripts/MusicSelectorScripts/ScoreScript.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/render/Camera.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Widgets.h"

namespace tf {

Transform& FallingTransform(OverlapDetector& tile) {
  Transform& t = tile.gameObject->transform;
  if (tile.gameObject->tag == "SwipeTile" && t.Parent()) return *t.Parent();
  return t;
}

namespace {

constexpr const char* kBadge = "AutoplayBadge";
constexpr Vec3 kBadgeInPlay = {540, 1885, 0};
constexpr Vec3 kBadgeOnResults = {540, 1270, 0};

bool IsBadge(const GameObject* o) {
  return o && o->name == kBadge;
}

}  // namespace

void AutoPlayer::SetUp(Scene& scene) {
  scene_ = &scene;
  fingers_.clear();
  refused_.clear();
  tiles_.clear();
  tilesVersion_ = 0;
  startFinger_ = 0;
  reported_ = false;
  badge_ = {};
  controller_ = scene.FindObjectOfType<GameController>();
  if (!controller_) return;
  maxFingers_ = progress::DifficultyOf(scene.buildIndex) == "Hard" ? 3 : 2;
  // Under the score, over every panel: nobody takes the demo for their own play.
  // It also marks the scene as set up: without a canvas it is not drawn, but it is there.
  GameObject* canvas = scene.Find("Canvas");
  GameObject* badge = scene.CreateObject(kBadge, canvas);
  badge->transform.localPosition = kBadgeInPlay;
  badge->size = {360, 64};
  auto text = std::make_unique<Text>();
  text->text = "AUTOPLAY";
  text->fontSize = 44;
  text->bold = true;
  text->shadow = true;
  text->color = {1, 0.85f, 0.3f, 1};
  badge->AddComponent(std::move(text));
  badge_ = scene.IdOf(badge);
}

OverlapDetector* AutoPlayer::TileOf(const Finger& f) const {
  GameObject* o = scene_ ? scene_->Resolve(f.tile) : nullptr;
  return o && !o->PendingDestroy() ? o->GetComponent<OverlapDetector>() : nullptr;
}

std::vector<Touch> AutoPlayer::Collect(Engine& engine, double dt) {
  std::vector<Touch> out;
  Scene* scene = engine.ActiveScene();
  if (!scene) return out;
  if (scene != scene_ || (controller_ && !IsBadge(scene->Resolve(badge_)))) {
    // A scene of its own (a reload may reuse the old one's address, not its badge).
    if (!on_) {
      scene_ = nullptr;
      controller_ = nullptr;
      fingers_.clear();
      return out;
    }
    SetUp(*scene);
  }
  if (!controller_) {
    // Not a song scene; the next one is looked at when it comes.
    scene_ = nullptr;
    return out;
  }
  if (GameObject* badge = scene->Resolve(badge_)) {
    badge->transform.localScale = {on_ ? 1.0f : 0, 1, 1};
    // On the results it takes the place of the experience line, clear of their title.
    GameObject* results = scene->Find("GameOverPannel");
    const bool onResults = results && results->Shown();
    badge->transform.localPosition = onResults ? kBadgeOnResults : kBadgeInPlay;
  }
  // A game the player had a hand in is not the person's own: it is neither saved nor uploaded.
  if (on_) controller_->Autoplayed = true;

  std::vector<int> used;
  // The start button clicks as this release is handled: it is not pressed again meanwhile.
  const bool releasingStart = startFinger_ != 0;
  if (releasingStart) {
    out.push_back({startFinger_, startAt_, TouchPhase::Ended});
    used.push_back(startFinger_);
    startFinger_ = 0;
  }
  // Fingers come up as a person's would: a tap at once, a hold once its hold time is full, a
  // swipe after its stroke; all of them when the player is turned off or its tile is gone.
  for (auto it = fingers_.begin(); it != fingers_.end();) {
    OverlapDetector* tile = TileOf(*it);
    bool lift = !on_ || !tile || it->kind == Kind::Tap || (it->kind == Kind::Swipe && it->swiped);
    if (!lift && it->kind == Kind::Hold) {
      const auto& hold = tile->touchInfos[static_cast<size_t>(it->id)];
      lift = !hold.IsTouching || hold.CurrentHoldTime >= tile->requiredHoldTime;
    }
    if (lift) {
      out.push_back({it->id, it->swiped ? it->swipeTo : it->start, TouchPhase::Ended});
      used.push_back(it->id);
      it = fingers_.erase(it);
      continue;
    }
    ++it;
  }
  auto freeFinger = [&]() {
    for (int id = kFirstFinger; id < kFirstFinger + kFingers; ++id) {
      bool taken = std::find(used.begin(), used.end(), id) != used.end();
      for (const Finger& f : fingers_) taken = taken || f.id == id;
      if (!taken) return id;
    }
    return 0;
  };

  const double gameDt = dt * engine.Time().TimeScale();
  // A stop (a failure, the pause) ends a spell of play: after a continue every tile left, moved
  // up, is played again.
  if (controller_->gameOver) refused_.clear();
  const Camera* camera = scene->FindObjectOfType<Camera>();
  if (on_ && !releasingStart && controller_->gameOver && !controller_->IsCompleted) {
    // The start card: pressed like a person presses it.
    GameObject* start = scene->Find("StartButton");
    auto* button = start ? start->GetComponent<Button>() : nullptr;
    if (button && button->interactable && start->Shown()) {
      if (int id = freeFinger()) {
        Rect r = ScreenRectOf(*start, engine.ScreenSize());
        startAt_ = {r.x + r.w / 2, r.y + r.h / 2};
        startFinger_ = id;
        out.push_back({id, startAt_, TouchPhase::Began});
      }
    }
  }

  for (Finger& f : fingers_) {
    OverlapDetector* tile = TileOf(f);
    Touch t{f.id, f.start, TouchPhase::Stationary};
    if (f.kind == Kind::Swipe && tile && !controller_->gameOver && gameDt > 0) {
      // The stroke at the moment the tile is on the line: that is where a swipe is judged.
      double frac =
          (FallingTransform(*tile).Position().y - kJudgementLineY) / (tile->GameSpeed * gameDt);
      if (frac < 1) {
        t = {f.id, f.swipeTo, TouchPhase::Moved, static_cast<float>(std::max(0.0, frac))};
        f.swiped = true;
      }
    }
    out.push_back(t);
  }

  if (on_ && camera && !controller_->gameOver && gameDt > 0) {
    // The scene's tiles, looked for again only when objects came, went or changed activity (a
    // pass over every component each frame cost a song of 1,000 tiles as much as the game).
    if (tilesVersion_ != scene->Version()) {
      tiles_ = scene->FindObjectsOfType<OverlapDetector>();
      tilesVersion_ = scene->Version();
    }
    for (OverlapDetector* tile : tiles_) {
      if (tile->gameObject->PendingDestroy()) continue;
      Vec3 origin = FallingTransform(*tile).Position();
      const bool swipe = tile->gameObject->tag == "SwipeTile";
      // Where in the coming frame the origin reaches the line (0 its start, 1 its end); a swipe's
      // finger comes down a frame before, to stroke at that moment.
      const double frac = (origin.y - kJudgementLineY) / (tile->GameSpeed * gameDt);
      if (frac >= (swipe ? 2 : 1)) continue;
      // Past the band (a failure is on its way): no touch would be a hit any more.
      if (origin.y < tile->MinP) continue;
      // Taken already: a finger on it, held, flying off, or refused in this spell of play.
      ObjectId id = scene->IdOf(tile->gameObject);
      if (tile->isBeingHeld || tile->IsMoving || refused_.count(id.value) ||
          std::any_of(fingers_.begin(), fingers_.end(),
                      [&](const Finger& f) { return f.tile.value == id.value; }))
        continue;
      if (letThrough_) {
        letThrough_ = false;
        refused_.insert(id.value);
        continue;
      }
      const double songTime = engine.Clock().Scroll() + std::max(0.0, frac) * gameDt;
      if (static_cast<int>(fingers_.size()) >= maxFingers_) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "autoplay: %s at song time %.3f needs finger %zu at once (%s allows %d)",
                      tile->gameObject->Path().c_str(), songTime, fingers_.size() + 1,
                      progress::DifficultyOf(scene->buildIndex).c_str(), maxFingers_);
        engine.Log().Error(line);
        refused_.insert(id.value);
        continue;
      }
      int fid = freeFinger();
      if (!fid) continue;
      Finger f;
      f.id = fid;
      f.tile = id;
      float fraction = static_cast<float>(std::clamp(frac, 0.0, 1.0));
      if (swipe) {
        f.kind = Kind::Swipe;
        f.start = camera->WorldToScreenPoint(origin);
        fraction = 0;
        Vec2 d{tile->IsRightSwipe  ? 1.0f
               : tile->IsLeftSwipe ? -1.0f
                                   : 0.0f,
               tile->IsRightSwipe || tile->IsLeftSwipe ? 0.0f
               : tile->IsUpSwipe                       ? 1.0f
                                                       : -1.0f};
        f.swipeTo = f.start + d * kSwipePixels;
      } else {
        f.kind = tile->gameObject->tag == "HoldTile" ? Kind::Hold : Kind::Tap;
        // At the line, as the tile's origin reaches it.
        f.start = camera->WorldToScreenPoint({origin.x, kJudgementLineY, 0});
      }
      out.push_back({fid, f.start, TouchPhase::Began, fraction});
      fingers_.push_back(f);
    }
  }

  if (on_ && controller_->GameOverPannel && controller_->GameOverPannel->activeSelf() &&
      !reported_) {
    reported_ = true;
    if (const ScoreScript* s = controller_->scoreScript) {
      char line[200];
      std::snprintf(
          line, sizeof line,
          "autoplay: song %d finished: score %d, %d stars, %d Perfect, %d Great, %d tiles",
          scene->buildIndex, s->totalScore, s->Star, s->PerfectCount, s->GreatCount,
          s->TileDestroyedCount);
      engine.Log().Info(line);
    }
  }
  return out;
}

}  // namespace tf
