#pragma once
#include <vector>

#include "Scripts/TilesScripts/TileField.h"
#include "Scripts/TilesScripts/TileTouches.h"
#include "Scripts/TimingScripts/HitTimeline.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class AudioSource;
class BoxCollider2D;
class Image;
class InterstitialAds;
class OverlapDetector;
class RewardedAds;
class ScoreScript;
class Slider;
class Text;
class TimingResults;

// The song scene's run state: the flag that freezes every tile, the time scale, the music,
// and the panels around play (start, pause, continue offer, results).
class GameController : public Component {
 public:
  static void Reflect(TypeBuilder<GameController>& t);
  void Start() override;

  void StartGame();
  void ShowPausePanel();
  void PauseGame();
  void ResumeGame();
  void PlaySong();
  void ShowAdsPannel();
  void ShowAdPanelWithDelay();
  void ContinueGame();
  void ShowAds();
  void GameOverWithDelay();
  void GameOver();
  void RestartGame();
  void GoHome();
  void SetTrue(BoxCollider2D* collider);
  Routine SetTrueWithDelay(BoxCollider2D* collider);

  GameObject* Main = nullptr;
  GameObject* StartButton = nullptr;
  GameObject* PauseButton = nullptr;
  GameObject* GameOverPannel = nullptr;
  GameObject* AdPannel = nullptr;
  GameObject* PausePannel = nullptr;
  GameObject* LoadingImage = nullptr;
  Text* ResponseText = nullptr;
  Text* CoinText = nullptr;
  Text* ExpText = nullptr;
  Text* TotalCoinText = nullptr;
  Text* PerfectText = nullptr;
  Slider* ScoreSlider = nullptr;
  std::vector<Image*> StarImages;
  AudioSource* GameMusic = nullptr;
  AudioSource* GameOverSound = nullptr;
  // The results' timing section (graph, average, offset proposal); scenes may have none.
  TimingResults* Timing = nullptr;
  bool gameOver = true;
  bool IsCompleted = false;
  // The autoplay played in this game: its result is not the player's, so it is kept nowhere.
  bool Autoplayed = false;
  int totalCoins = 0;
  int CurrentSceneIndex = 0;
  ScoreScript* scoreScript = nullptr;
  InterstitialAds* interstitialAds = nullptr;
  RewardedAds* rewardedAds = nullptr;
  std::vector<OverlapDetector*> AllTiles;
  // The frame the tiles fall in, and the frame's touches worked out once for all tiles.
  TileField tileField;
  TileTouches tileTouches;
  // Every hit's timing and every failure of this game, for the meter and the results.
  HitTimeline hits;

 private:
  void ShowGameOverPanel();
  void HidePlayOverlays();
  void HideJudgement();
  void CalculateExp();
  void CalculateAndDisplayCoins();
  void SaveTotalCoins();
  // In place of the rewards of an autoplayed game, which it never gets.
  void ShowNotCounted();
  int stopCount_ = 0;  // failures so far; a delayed music start belongs to one continue
};

// Fits the play field to the screen's aspect ratio once, at scene start.
class ResolusionScaler : public Component {
 public:
  static void Reflect(TypeBuilder<ResolusionScaler>&) {}
  void Start() override;
};

}  // namespace tf
