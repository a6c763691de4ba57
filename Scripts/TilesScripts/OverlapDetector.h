#pragma once
#include <array>
#include <memory>
#include <string>

#include "platform/input/Touch.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class AudioSource;
class Animator;
class BoxCollider2D;
class GameController;
class ScoreScript;
class SpriteRenderer;
class Text;

// One tile of the play field. Every live tile reads every touch of the frame itself, judges
// and scores its own hits and moves itself down; the double-overlap rule on the point query
// decides which single tile acts on a new touch.
class OverlapDetector : public Component {
 public:
  struct TouchInfo {
    // Seconds, summed from the frame times while the finger stays down.
    float CurrentHoldTime = 0;
    bool IsTouching = false;
  };
  struct SwipeTouchInfo {
    Vec2 StartTouchPosition;
    Vec2 CurrentTouchPosition;
    // Current minus start position, renewed in each later frame of the touch; its longer axis
    // picks the kind of swipe.
    Vec2 Direction;
    bool IsTouching = false;
  };

  ~OverlapDetector() override;
  static void Reflect(TypeBuilder<OverlapDetector>& t);
  void Start() override;
  void Update() override;
  void OnCollisionStart(GameObject& other) override;

  void InitializeComponents();
  void InitializeTouchInfos();
  void HandleTouchInput();
  void HandleTouchBegan(const Touch& touch, int touchIndex, int i);
  void HandleSingleCollider(BoxCollider2D* collider, int touchIndex, const Touch& touch, int i);
  void HandleTouchMovedOrStationary(int touchIndex, int i, const Touch& touch);
  void HandleTouchEnded(int touchIndex, int i);
  Routine DestroyHoldTile(int touchIndex);
  void HandleSwipe(SwipeTouchInfo touchInfo);
  void HandleHoldTileTouchEnded(TouchInfo touchInfo);
  void DestroySwipeTile();
  void TapTileDestroyed(GameObject* tile);
  void SeePerfect();
  void GameOver(const std::string& Reason);
  void MoveTileDownward();
  void MoveObject();
  void OnContinue(float Time);

  // Scene settings.
  AudioSource* Music = nullptr;
  AudioSource* TapSound = nullptr;
  float SwipeSpeed = 20;
  float MinSwipeLength = 10;
  int UpScore = 0;
  // The perfect band (-3.2 to -1.7) must lie within the great band (-4.9 to 0), because SeePerfect
  // tests it first.
  float MaxP = -1.7f;
  float MinP = -3.2f;
  float MaxG = 0;
  float MinG = -4.9f;
  bool IsLastTile = false;
  bool IsLastestTile = false;
  bool IsValid = true;
  // Seconds between an accepted swipe and the tile's destruction.
  float Delay = 0.2f;
  bool IsLeftSwipe = false;
  bool IsRightSwipe = false;
  bool IsUpSwipe = false;
  bool IsDownSwipe = false;

  // State.
  GameController* gameController = nullptr;
  ScoreScript* scoreScript = nullptr;
  bool IsMoving = false;
  float GameSpeed = 8;
  std::array<TouchInfo, 10> touchInfos{};
  std::array<SwipeTouchInfo, 10> swipeTouchInfos{};
  SpriteRenderer* spriteRenderer = nullptr;
  float requiredHoldTime = 0;
  bool isBeingHeld = false;
  Animator* animator = nullptr;
  bool IsHoldDestroyed = false;
  Vec3 moveDirection;
  GameObject* GameOverReasonImage = nullptr;
  Text* GameOverReasonText = nullptr;
  // The last frame in which the tile fell with the controller's tile field.
  long long fellFrame = -1;

 private:
  Transform& FallingTransform() const;
  // The song time (the play field's scroll) of the touch being handled.
  float TouchSongSeconds() const;
  // While a touch is handled: the game time from the tiles' position in this frame's updates
  // back to the moment of the touch's event (0 in the headless runner).
  class JudgedAt {
   public:
    JudgedAt(OverlapDetector& tile, const Touch& touch);
    ~JudgedAt();
    JudgedAt(const JudgedAt&) = delete;
    JudgedAt& operator=(const JudgedAt&) = delete;

   private:
    OverlapDetector& tile_;
  };
  bool HoldsFinger() const;
  float judgeShift_ = 0;
  // Whether the tile falls with the controller's tile field (which lives while the
  // controller does), instead of moving itself.
  bool inField_ = false;
  const Transform* fieldFalling_ = nullptr;
  std::weak_ptr<int> controllerAlive_;
  // Set when a hold or swipe record takes a finger; cleared when none holds one any more.
  bool mayHoldFinger_ = false;
  bool holdCompletionStarted_ = false;
  bool holdCompleted_ = false;
};

}  // namespace tf
