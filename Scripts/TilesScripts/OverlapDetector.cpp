/*
 * Runs one falling tile: it reads touches, scores taps, holds and swipes, and ends the game on a
 * mistake. Update handles touches first, then the fall, then the motion of an accepted swipe. A
 * new touch is settled by the colliders under it; for holds and swipes the finger id then links
 * its later phases to a record in this tile. Scores go to scoreScript, timing errors and misses to
 * the controller's hits. Start has to run before Update, because it looks up the controller and
 * joins the tile field.
 */
#include "Scripts/TilesScripts/OverlapDetector.h"

#include <algorithm>
#include <cmath>

#include "Scripts/GameController.h"
#include "Scripts/MusicSelectorScripts/ScoreScript.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/TilesScripts/TileField.h"
#include "Scripts/TilesScripts/TileTouches.h"
#include "platform/audio/AudioSource.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/render/Animator.h"
#include "platform/render/Camera.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

// Registers the scene settings by name. Run-time state such as GameSpeed and the finger records is
// left out.
void OverlapDetector::Reflect(TypeBuilder<OverlapDetector>& t) {
  t.Field("Music", &OverlapDetector::Music);
  t.Field("TapSound", &OverlapDetector::TapSound);
  t.Field("SwipeSpeed", &OverlapDetector::SwipeSpeed);
  t.Field("MinSwipeLength", &OverlapDetector::MinSwipeLength);
  t.Field("UpScore", &OverlapDetector::UpScore);
  t.Field("MaxP", &OverlapDetector::MaxP);
  t.Field("MinP", &OverlapDetector::MinP);
  t.Field("MaxG", &OverlapDetector::MaxG);
  t.Field("MinG", &OverlapDetector::MinG);
  t.Field("IsLastTile", &OverlapDetector::IsLastTile);
  t.Field("IsLastestTile", &OverlapDetector::IsLastestTile);
  t.Field("IsValid", &OverlapDetector::IsValid);
  t.Field("Delay", &OverlapDetector::Delay);
  t.Field("IsLeftSwipe", &OverlapDetector::IsLeftSwipe);
  t.Field("IsRightSwipe", &OverlapDetector::IsRightSwipe);
  t.Field("IsUpSwipe", &OverlapDetector::IsUpSwipe);
  t.Field("IsDownSwipe", &OverlapDetector::IsDownSwipe);
}

void OverlapDetector::Start() {
  InitializeComponents();
  InitializeTouchInfos();
  if (GameObject* perfect = Find("PerfectImage")) animator = perfect->GetComponent<Animator>();
  // A swipe tile is drawn by its parent, so the sprite to recolour is looked up there.
  GameObject* sprite = gameObject;
  if (gameObject->tag == "SwipeTile" && transform().Parent())
    sprite = transform().Parent()->gameObject;
  spriteRenderer = sprite->GetComponent<SpriteRenderer>();
  isBeingHeld = false;
  // Seconds of holding for the full score: UpScore 4 at GameSpeed 8 asks for 1 s. It is worked out
  // once, so a later change of either value does not reach it.
  requiredHoldTime = static_cast<float>(UpScore * 2) / GameSpeed;
  if (gameController) {
    inField_ = gameController->tileField.Join(*this, FallingTransform());
    // Kept because it is the key under which the field knows this tile, and the destructor needs
    // it to leave without looking up the parent again.
    fieldFalling_ = &FallingTransform();
    controllerAlive_ = gameController->AliveToken();
  }
}

OverlapDetector::~OverlapDetector() {
  // The scene may have ended the controller (and its field) first.
  if (inField_ && controllerAlive_.lock()) gameController->tileField.Leave(*this, fieldFalling_);
}

void OverlapDetector::InitializeComponents() {
  gameController = FindObjectOfType<GameController>();
  scoreScript = FindObjectOfType<ScoreScript>();
  GameOverReasonImage = Find("GameOverReasonImage");
  if (GameObject* text = Find("GameOverReasonText"))
    GameOverReasonText = text->GetComponent<Text>();
}

void OverlapDetector::InitializeTouchInfos() {
  touchInfos.fill(TouchInfo{});
  swipeTouchInfos.fill(SwipeTouchInfo{});
}

void OverlapDetector::Update() {
  // After a game over the tile neither reads touches nor falls.
  if (gameController->gameOver) return;
  // Only a tile that holds a finger, or that a new touch may act on, has anything to do with
  // the frame's touches.
  if (mayHoldFinger_ || gameController->tileTouches.Concern(*this)) {
    HandleTouchInput();
    // Rechecked after the touches are handled, so the flag is still set in the frame the finger
    // lifts and the Ended phase reaches its record.
    if (mayHoldFinger_) mayHoldFinger_ = HoldsFinger();
  }
  MoveTileDownward();
  if (IsMoving) MoveObject();
}

void OverlapDetector::HandleTouchInput() {
  for (int i = 0; i < Input().TouchCount(); ++i) {
    const Touch& touch = Input().GetTouch(i);
    int touchIndex = touch.fingerId;
    // A touch on a widget is skipped when it is the sole touch; with two or more fingers down it
    // is handled like the others.
    if (Input().IsPointerOverWidget(touchIndex) && Input().TouchCount() < 2) continue;
    switch (touch.phase) {
      case TouchPhase::Began:
        HandleTouchBegan(touch, touchIndex, i);
        break;
      case TouchPhase::Moved:
      case TouchPhase::Stationary:
        HandleTouchMovedOrStationary(touchIndex, i, touch);
        break;
      case TouchPhase::Ended:
      case TouchPhase::Canceled:
        HandleTouchEnded(touchIndex, i);
        break;
    }
  }
}

void OverlapDetector::HandleTouchBegan(const Touch& touch, int touchIndex, int i) {
  const Camera* camera = FindObjectOfType<Camera>();
  if (!camera) return;
  Vec3 world = camera->ScreenToWorldPoint({touch.position.x, touch.position.y, 0});
  // The touch is judged where the tiles were when it happened: they fall on during the frame.
  JudgedAt judged(*this, touch);
  // Tiles still stand where the frame began, so raising the point has the same effect as lowering
  // them to where they were at the touch. At speed 8, a touch halfway through a 0.02 s frame
  // raises it by 0.08. TileTouches::Refresh repeats this step and must give the same point.
  world.y += GameSpeed * judgeShift_;
  const auto& colliders = Physics().OverlapPointAll(world.XY());
  // One or two colliders can lead to a judgement; with none, or with three or more, the touch does
  // nothing.
  if (colliders.size() == 1) {
    BoxCollider2D* collider = colliders[0];
    if (collider->gameObject != gameObject) return;
    // A tile marked invalid by an overlap spends its next single touch on becoming valid again,
    // without being scored.
    if (!IsValid) {
      IsValid = true;
      return;
    }
    HandleSingleCollider(collider, touchIndex, touch, i);
  } else if (colliders.size() == 2) {
    BoxCollider2D* first = colliders[0];
    BoxCollider2D* second = colliders[1];
    // Both tiles of the pair read this touch, so the owner of the first collider settles it for
    // both and the other tile returns here.
    if (first->gameObject != gameObject) return;
    BoxCollider2D* judged;
    // The lower tile is judged and the upper one is marked invalid. At equal heights the else
    // branch runs, so the second collider is judged.
    if (first->transform().Position().y < second->transform().Position().y) {
      if (auto* other = second->gameObject->GetComponent<OverlapDetector>()) other->IsValid = false;
      gameController->SetTrue(second);
      judged = first;
    } else {
      IsValid = false;
      gameController->SetTrue(first);
      judged = second;
    }
    HandleSingleCollider(judged, touchIndex, touch, i);
  }
}

// Sets the shift for as long as one touch is judged; SeePerfect and TouchSongSeconds read it from
// the tile.
OverlapDetector::JudgedAt::JudgedAt(OverlapDetector& tile, const Touch& touch) : tile_(tile) {
  tile_.judgeShift_ = touch.frameFraction * tile_.Time().DeltaTime();
}

// Resetting on scope exit also covers the early returns in HandleTouchBegan, so nothing later in
// the frame picks up this touch's shift.
OverlapDetector::JudgedAt::~JudgedAt() {
  tile_.judgeShift_ = 0;
}

void OverlapDetector::HandleSingleCollider(BoxCollider2D* collider, int touchIndex,
                                           const Touch& touch, int /*i*/) {
  const std::string& tag = collider->gameObject->tag;
  if (tag == "SwipeTile") {
    // Swipes follow the finger like holds: a list position shifts when another finger lifts.
    if (touchIndex < 0 || touchIndex >= static_cast<int>(swipeTouchInfos.size())) return;
    SwipeTouchInfo& info = swipeTouchInfos[static_cast<size_t>(touchIndex)];
    // Both points start equal, so the swipe length grows from 0.
    info.StartTouchPosition = info.CurrentTouchPosition = touch.position;
    info.IsTouching = true;
    mayHoldFinger_ = true;
  } else if (tag == "HoldTile") {
    if (touchIndex < 0 || touchIndex >= static_cast<int>(touchInfos.size())) return;
    touchInfos[static_cast<size_t>(touchIndex)].IsTouching = true;
    mayHoldFinger_ = true;
    // Stays true after the finger lifts, until OnContinue resets it; meanwhile OnCollisionStart
    // does not fail the tile. The timing is judged here at the press, while the points follow from
    // the length of the hold.
    isBeingHeld = true;
    SeePerfect();
  } else if (tag == "TapTile") {
    // Passes the collider's own object, which in an overlap of two can be the other tile rather
    // than this one.
    TapTileDestroyed(collider->gameObject);
  }
}

void OverlapDetector::HandleTouchMovedOrStationary(int touchIndex, int /*i*/, const Touch& touch) {
  if (touchIndex >= 0 && touchIndex < static_cast<int>(touchInfos.size())) {
    TouchInfo& hold = touchInfos[static_cast<size_t>(touchIndex)];
    if (hold.IsTouching) {
      hold.CurrentHoldTime += Time().DeltaTime();
      if (spriteRenderer) spriteRenderer->color = Color::White();
      // Two fingers may hold the same tile, each with its own time; the flag lets just one of them
      // start the completion routine.
      if (hold.CurrentHoldTime >= requiredHoldTime && !holdCompletionStarted_) {
        holdCompletionStarted_ = true;
        StartRoutine(DestroyHoldTile(touchIndex));
      }
    }
  }
  if (touchIndex >= 0 && touchIndex < static_cast<int>(swipeTouchInfos.size())) {
    SwipeTouchInfo& swipe = swipeTouchInfos[static_cast<size_t>(touchIndex)];
    if (swipe.IsTouching) {
      swipe.CurrentTouchPosition = touch.position;
      swipe.Direction = swipe.CurrentTouchPosition - swipe.StartTouchPosition;
      // An accepted swipe is not judged again. A rejected one leaves IsMoving false, so the finger
      // may keep moving until its direction from the start point fits.
      if (IsMoving) return;
      if (Vec2::Distance(swipe.StartTouchPosition, swipe.CurrentTouchPosition) >= MinSwipeLength) {
        JudgedAt judged(*this, touch);
        HandleSwipe(swipe);
      }
    }
  }
}

void OverlapDetector::HandleTouchEnded(int touchIndex, int /*i*/) {
  if (touchIndex >= 0 && touchIndex < static_cast<int>(touchInfos.size())) {
    TouchInfo& hold = touchInfos[static_cast<size_t>(touchIndex)];
    if (hold.IsTouching) {
      hold.IsTouching = false;
      HandleHoldTileTouchEnded(hold);
    }
  }
  if (touchIndex >= 0 && touchIndex < static_cast<int>(swipeTouchInfos.size())) {
    SwipeTouchInfo& swipe = swipeTouchInfos[static_cast<size_t>(touchIndex)];
    if (swipe.IsTouching) {
      swipe.IsTouching = false;
      // Lifting the finger before a swipe was accepted ends the game, even if it barely moved.
      if (!IsMoving) GameOver("Swipe Tile Not Swipped!");
    }
  }
}

Routine OverlapDetector::DestroyHoldTile(int touchIndex) {
  co_await WaitForSeconds{0.2};
  // A release during the wait has already been paid by HandleHoldTileTouchEnded, which set
  // IsHoldDestroyed. Without this check the hold would score twice.
  if (IsHoldDestroyed || holdCompleted_) co_return;
  holdCompleted_ = true;
  Destroy(gameObject);
  scoreScript->TileDestroyedCount += 1;
  // With the record cleared, the finger's later release finds IsTouching false and is not paid or
  // failed.
  touchInfos[static_cast<size_t>(touchIndex)] = TouchInfo{0, false};
  scoreScript->UpdateScore(UpScore);
}

// Pays in proportion to the time held, rounded down. With UpScore 4 and 1 s required, 0.6 s gives
// 2.4 and pays 2, while 1.3 s gives 5 and is cut to 4.
void OverlapDetector::HandleHoldTileTouchEnded(TouchInfo touchInfo) {
  // A hold time of 0 (UpScore 0) earns nothing rather than dividing by zero.
  int points = 0;
  if (requiredHoldTime > 0)
    points = static_cast<int>(
        std::trunc(touchInfo.CurrentHoldTime * static_cast<float>(UpScore) / requiredHoldTime));
  // A hold pays at most its full score, however long the finger stayed.
  points = std::min(points, UpScore);
  // Zero points means failure: in that example, a release before 0.25 s.
  if (points != 0) {
    Destroy(gameObject);
    scoreScript->TileDestroyedCount += 1;
  } else {
    GameOver("Hold For At Least 1s!");
  }
  scoreScript->UpdateScore(points);
  // Set on failure too: OnContinue recognises a hold to restore by this flag without
  // holdCompleted_.
  IsHoldDestroyed = true;
}

void OverlapDetector::HandleSwipe(SwipeTouchInfo touchInfo) {
  float dx = touchInfo.Direction.x, dy = touchInfo.Direction.y;
  bool accepted;
  Vec3 direction;
  // The longer axis decides, and a tie counts as vertical. A swipe of (12, -5) is horizontal and
  // needs IsRightSwipe.
  if (std::abs(dx) > std::abs(dy)) {
    accepted = (dx > 0 && IsRightSwipe) || (dx <= 0 && IsLeftSwipe);
    direction = {-1, 0, 0};
  } else {
    accepted = (dy > 0 && IsUpSwipe) || (dy <= 0 && IsDownSwipe);
    direction = {0, 1, 0};
  }
  if (!accepted) return;
  moveDirection = direction;
  // From here neither lifting the finger nor reaching the bottom fails the tile.
  IsMoving = true;
  DestroySwipeTile();
}

void OverlapDetector::DestroySwipeTile() {
  Transform* parent = transform().Parent();
  GameObject* falling = parent ? parent->gameObject : gameObject;
  if (auto* sprite = falling->GetComponent<SpriteRenderer>()) sprite->color = Color::White();
  // The delay leaves time for MoveObject to carry the tile off, while the score below is added at
  // once.
  Destroy(falling, Delay);
  scoreScript->TileDestroyedCount += 1;
  SeePerfect();
  scoreScript->UpdateScore(5);
}

void OverlapDetector::TapTileDestroyed(GameObject* tile) {
  if (TapSound) TapSound->Play();
  Destroy(tile);
  scoreScript->TileDestroyedCount += 1;
  SeePerfect();
  scoreScript->UpdateScore(2);
  // Pitch and time scale rise by the same factor, so the tiles' fall speeds up along with the
  // restarted music.
  if (IsLastTile) {
    if (Music) {
      Music->Stop();
      Music->Play();
      Music->SetPitch(1.3f);
    }
    Time().SetTimeScale(1.3f);
  }
  if (IsLastestTile) {
    if (Music) Music->Stop();
    if (gameController->PauseButton) gameController->PauseButton->SetActive(false);
    gameController->GameOverWithDelay();
    // A run flagged Autoplayed does not add to the stored wins.
    if (!gameController->Autoplayed) {
      std::string key = progress::PerDifficulty("TotalWins", scoreScript->Difficulty);
      Store().SetInt(key, Store().GetInt(key, 0) + 1);
    }
    gameController->IsCompleted = true;
  }
}

void OverlapDetector::SeePerfect() {
  if (animator) animator->Play("ScalePerfect");
  // The tile's height at the moment of the touch, not at the start of the frame.
  float y = transform().Position().y - GameSpeed * judgeShift_;
  Text* text = gameController->PerfectText;
  // Each judgement has its own colour, so it reads at a glance.
  const char* judgement = "Good!";
  Judgement kind = Judgement::Good;
  // The bounds are exclusive. By default this band lies inside the "Great!" one, so it has to be
  // tested first: -2 is perfect, -1 great and -5 good.
  if (MinP < y && y < MaxP) {
    judgement = "Perfect!";
    kind = Judgement::Perfect;
    scoreScript->PerfectCount += 1;
  } else if (MinG < y && y < MaxG) {
    judgement = "Great!";
    kind = Judgement::Great;
    scoreScript->GreatCount += 1;
  }
  if (text) {
    text->text = judgement;
    text->color = JudgementColour(kind);
  }
  // How early or late the touch was against the middle of the "Perfect!" band, at the tiles'
  // fall speed: a tile already below the line was touched late.
  float errorMs = ((MinP + MaxP) / 2 - y) / GameSpeed * 1000;
  // Positive means late. With the default band the middle is -2.45, so y = -2.85 at speed 8 gives
  // 50 ms.
  gameController->hits.Hit(TouchSongSeconds(), errorMs, kind);
}

// For example, a scroll of 10.02 s in a 0.02 s frame, touched a quarter of the way in, gives
// 10.005 s. The shift counts only inside a JudgedAt scope.
float OverlapDetector::TouchSongSeconds() const {
  // The scroll already holds this frame's fall, which the tiles take after their updates; the
  // touch came that much earlier, less its place in the frame.
  return static_cast<float>(engine().Clock().Scroll()) - Time().DeltaTime() + judgeShift_;
}

void OverlapDetector::GameOver(const std::string& Reason) {
  // After the final tap the song is won: a tile missed while the results come is no failure.
  if (gameController->IsCompleted) return;
  // One miss per failure: tiles that fail in the same frame after it are part of it.
  if (!gameController->gameOver)
    gameController->hits.Miss(static_cast<float>(engine().Clock().Scroll()));
  // Runs for a repeated failure as well, so the last failing tile's reason is the one shown.
  if (GameOverReasonImage) GameOverReasonImage->transform.localScale = {1, 1, 1};
  if (GameOverReasonText) GameOverReasonText->text = Reason;
  gameController->ShowAdsPannel();
  if (spriteRenderer) spriteRenderer->color = Color::Red();
}

// For a swipe tile with a parent, the parent falls, which leaves the tile's own transform free for
// the swipe motion.
Transform& OverlapDetector::FallingTransform() const {
  if (gameObject->tag == "SwipeTile" && transform().Parent()) return *transform().Parent();
  return transform();
}

void OverlapDetector::MoveTileDownward() {
  float distance = GameSpeed * Time().DeltaTime();
  Transform& falling = FallingTransform();
  // On true nothing has moved yet: the field moves its frame after the updates. On false the tile
  // has to take this frame's fall itself, or it would lag behind.
  if (inField_ && gameController->tileField.Fall(*this, falling, distance)) return;
  falling.Translate(Vec3{0, -1, 0} * distance);
}

bool OverlapDetector::HoldsFinger() const {
  for (const auto& hold : touchInfos)
    if (hold.IsTouching) return true;
  for (const auto& swipe : swipeTouchInfos)
    if (swipe.IsTouching) return true;
  return false;
}

void OverlapDetector::MoveObject() {
  transform().Translate(moveDirection * (SwipeSpeed * Time().DeltaTime()));
}

// A hold that was pressed and a swipe that was accepted may pass; a tap tile that gets here has
// been missed.
void OverlapDetector::OnCollisionStart(GameObject& other) {
  if (other.tag != "Enemy") return;
  const std::string& tag = gameObject->tag;
  if (tag == "TapTile")
    GameOver("Tap Tile Out Of Bounds!");
  else if (tag == "HoldTile" && !isBeingHeld)
    GameOver("Hold Tile Out Of Bounds!");
  else if (tag == "SwipeTile" && !IsMoving)
    GameOver("Swipe Tile Out Of Bounds!");
}

// The parameter is a height in world units to lift the tile by, and it hides the Time() accessor
// inside this method.
void OverlapDetector::OnContinue(float Time) {
  if (GameOverReasonImage) GameOverReasonImage->transform.localScale = {0, 1, 1};
  if (IsHoldDestroyed && !holdCompleted_) {
    // A hold that failed by an early release is a fresh hold tile again: its hold time starts
    // at 0, it completes by itself, and left alone it fails at the bottom.
    touchInfos.fill(TouchInfo{});
    isBeingHeld = false;
    IsHoldDestroyed = false;
    holdCompletionStarted_ = false;
  }
  Vec3 up{0, Time, 0};
  if (IsLastTile || IsLastestTile) {
    if (spriteRenderer) spriteRenderer->color = Color::Blue();
    transform().SetPosition(transform().Position() + up);
    return;
  }
  if (gameObject->tag == "SwipeTile") {
    // Lifts the parent, the object that falls for a swipe tile. If there is no parent with a
    // sprite, the tile stays where it is.
    Transform* parent = transform().Parent();
    auto* sprite = parent ? parent->gameObject->GetComponent<SpriteRenderer>() : nullptr;
    if (sprite) {
      parent->SetPosition(parent->Position() + up);
      sprite->color = Color::Black();
    }
    return;
  }
  transform().SetPosition(transform().Position() + up);
  if (spriteRenderer) spriteRenderer->color = Color::Black();
}

}  // namespace tf
