/*
 * Runs one play of a song scene, from the start card through pauses, failures and continues to the
 * results. The gameOver flag is the centre: it starts true, StartGame and ResumeGame clear it, and
 * a pause or failure sets it again. A failure goes through ShowAdsPannel, which offers a continue
 * two seconds later; ContinueGame takes the payment and hands over to ResumeGame, which moves
 * tiles, clock and music back together. GameOver finalizes the score first and then derives the
 * panel, experience and coins from it, storing nothing for an autoplayed game.
 */
#include "Scripts/GameController.h"

#include <cstdio>
#include <sstream>

#include "Scripts/AdsScripts/InterstitialAds.h"
#include "Scripts/AdsScripts/RewardedAds.h"
#include "Scripts/MusicSelectorScripts/ScoreScript.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "Scripts/TimingScripts/TimingResults.h"
#include "platform/audio/AudioSource.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/render/Animator.h"
#include "platform/services/AdService.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

// The strings are the names that scene data binds to, so their spelling has to stay,
// "GameOverPannel" included. Main, StartButton and the score and advertisement components are not
// listed because Start looks them up itself.
void GameController::Reflect(TypeBuilder<GameController>& t) {
  t.Field("PauseButton", &GameController::PauseButton);
  t.Field("GameOverPannel", &GameController::GameOverPannel);
  t.Field("AdPannel", &GameController::AdPannel);
  t.Field("PausePannel", &GameController::PausePannel);
  t.Field("ResponseText", &GameController::ResponseText);
  t.Field("CoinText", &GameController::CoinText);
  t.Field("ExpText", &GameController::ExpText);
  t.Field("TotalCoinText", &GameController::TotalCoinText);
  t.Field("PerfectText", &GameController::PerfectText);
  t.Field("ScoreSlider", &GameController::ScoreSlider);
  t.Field("StarImages", &GameController::StarImages);
  t.Field("GameMusic", &GameController::GameMusic);
  t.Field("GameOverSound", &GameController::GameOverSound);
  t.Field("Timing", &GameController::Timing);
  t.Method("StartGame", &GameController::StartGame);
  t.Method("ShowPausePanel", &GameController::ShowPausePanel);
  t.Method("PauseGame", &GameController::PauseGame);
  t.Method("ResumeGame", &GameController::ResumeGame);
  t.Method("ContinueGame", &GameController::ContinueGame);
  t.Method("ShowAds", &GameController::ShowAds);
  t.Method("GameOver", &GameController::GameOver);
  t.Method("RestartGame", &GameController::RestartGame);
  t.Method("GoHome", &GameController::GoHome);
}

void GameController::Start() {
  interstitialAds = FindObjectOfType<InterstitialAds>();
  rewardedAds = FindObjectOfType<RewardedAds>();
  scoreScript = FindObjectOfType<ScoreScript>();
  Main = Find("Main");
  StartButton = Find("StartButton");
  CurrentSceneIndex = Scenes().ActiveSceneIndex();
  // A hit per tile, and a failure per continue on top: room for a long game of continues.
  hits.Reserve(FindObjectsOfType<OverlapDetector>().size() + 64);
  if (AudioSource* music = GameMusic) {
    // Decoded ahead while the start card shows, so that the music starts with the first tap.
    music->Prefill();
    // The clock is given a way to read the music and the address of gameOver, so the audio source
    // and this component must both stay alive for as long as the clock follows them. Without
    // GameMusic this is skipped, and the play code below checks for null each time.
    engine().Clock().Follow(
        music,
        [music] {
          return MusicReading{music->IsPlaying(), music->HeardTime(), music->Pitch()};
        },
        &gameOver);
  }
}

void GameController::StartGame() {
  SetShown(StartButton, false);
  SetShown(Main, false);
  SetShown(PauseButton, true);
  gameOver = false;
  Time().SetTimeScale(1);
  if (GameMusic) GameMusic->Play();
}

// Pausing raises the same gameOver flag as a failure. What tells the two apart later is whether
// PausePannel is active, which ResumeGame checks.
void GameController::ShowPausePanel() {
  // Only a running game pauses: a resume from a failed game would skip the payment.
  if (gameOver) return;
  gameOver = true;
  SetShown(PauseButton, false);
  SetShown(PausePannel, true);
  if (GameMusic) GameMusic->Pause();
  HideJudgement();
}

void GameController::PauseGame() {
  // Time stops only while the pause panel is still up, so a call that comes after the panel was
  // closed cannot freeze a resumed game. With no panel set, the time scale is set to 0 at once.
  if (PausePannel && !PausePannel->activeSelf()) return;
  Time().SetTimeScale(0);
}

// Serves both the pause panel and the continue offer. T goes to every tile's OnContinue, and clock
// and music go back by T / 8 seconds: 10 after a pause gives 1.25 seconds, 20 after a failure
// gives 2.5. The three must use the same T, or the tiles no longer meet the music.
void GameController::ResumeGame() {
  SetShown(ResponseText, false);
  AllTiles = FindObjectsOfType<OverlapDetector>();
  float T;
  if (PausePannel && PausePannel->activeSelf()) {
    T = 10;
    SetShown(PausePannel, false);
  } else {
    SetShown(AdPannel, false);
    T = 20;
    SetShown(ResponseText, false);
  }
  for (OverlapDetector* tile : AllTiles) tile->OnContinue(T);
  float rewind = T / 8;
  engine().Clock().Rewind(rewind);
  // Music that has played less than the rewind cannot go back far enough, so it starts from 0
  // after the difference. After a failure at 1.0 second the rewind is 2.5, so the music waits 1.5
  // seconds; at 4.0 seconds it restarts at once from 1.5.
  float t = GameMusic ? GameMusic->GetTime() : 0;
  if (t >= rewind) {
    if (GameMusic) GameMusic->SetTime(t - rewind);
    PlaySong();
  } else {
    if (GameMusic) GameMusic->SetTime(0);
    // A failure before the music is back cancels this start; the next continue makes its own.
    scene().scheduler.Invoke(
        this,
        [this, stop = stopCount_] {
          if (stop == stopCount_) PlaySong();
        },
        rewind - t);
  }
  gameOver = false;
}

// The pause button returns together with the music, not in ResumeGame, so it stays hidden while a
// delayed start is pending.
void GameController::PlaySong() {
  if (GameMusic) GameMusic->Play();
  SetShown(PauseButton, true);
}

void GameController::ShowAdsPannel() {
  // A completed game has no offer; its results are already on the way.
  if (IsCompleted) return;
  gameOver = true;
  // Makes any music start still waiting from an earlier continue out of date: its captured count
  // no longer matches, so it does nothing.
  ++stopCount_;
  SetShown(PauseButton, false);
  if (GameMusic) GameMusic->Pause();
  if (GameOverSound) GameOverSound->Play();
  HideJudgement();
  Invoke(&GameController::ShowAdPanelWithDelay, 2);
}

void GameController::ShowAdPanelWithDelay() {
  SetShown(AdPannel, true);
}

void GameController::ContinueGame() {
  int d = Store().GetInt(progress::TotalDiamonds, 0);
  // A continue costs 5 diamonds, and exactly 5 is enough, leaving 0. The payment is stored before
  // the game resumes; with 4 or fewer nothing is taken and the offer stays open with the message.
  if (d - 5 >= 0) {
    Store().SetInt(progress::TotalDiamonds, d - 5);
    ResumeGame();
  } else if (ResponseText) {
    ResponseText->text = "InSufficiant Diamonds!";
    SetShown(ResponseText, true);
  }
}

void GameController::ShowAds() {
  if (ResponseText) {
    SetShown(ResponseText, true);
    ResponseText->text = "Loading Ad...";
  }
  if (!rewardedAds) return;
  rewardedAds->IsWatchable = true;
  // Loading needs an initialized advertisement service, so the first request may have to
  // initialize it instead. IsWatchable is set beforehand so that it already holds on either path.
  if (Ads().IsInitialized())
    rewardedAds->LoadRewardedAd();
  else
    rewardedAds->InitializeAds();
}

void GameController::GameOverWithDelay() {
  Invoke(&GameController::GameOver, 2);
}

// The order matters. FinalizeScore comes before anything reads Star or totalScore,
// ShowGameOverPanel sets the slider's maximum before its value is written, and
// CalculateAndDisplayCoins sets totalCoins before SaveTotalCoins adds it. ShowNotCounted follows
// them because it replaces texts they have just written.
void GameController::GameOver() {
  scoreScript->FinalizeScore();
  // A demo nobody may be watching earns no advertisement impression.
  if (interstitialAds && !Autoplayed) interstitialAds->ShowInterstitialAd();
  for (size_t i = 0; i < StarImages.size() && static_cast<int>(i) < scoreScript->Star; ++i)
    if (StarImages[i]) StarImages[i]->color = Color::White();
  ShowGameOverPanel();
  CalculateExp();
  CalculateAndDisplayCoins();
  SaveTotalCoins();
  if (Autoplayed) ShowNotCounted();
  if (ScoreSlider) ScoreSlider->value = static_cast<float>(scoreScript->totalScore);
  if (Timing) Timing->Show(hits, Autoplayed);
}

void GameController::ShowGameOverPanel() {
  SetShown(GameOverPannel, true);
  SetShown(AdPannel, false);
  GameObject* labels = Find("SliderText");
  Text* sliderText = labels ? labels->GetComponent<Text>() : nullptr;
  // The remainder of the scene index picks the bar's scale: scene 4 gives 1 and a maximum of 400,
  // scene 5 gives 600 and scene 6 gives 800. CalculateExp uses the same remainder for its
  // completion bonus.
  int r = CurrentSceneIndex % 3;
  float max = r == 1 ? 400 : r == 2 ? 600 : 800;
  const char* label = r == 1   ? "0      80     160    240    320    400"
                      : r == 2 ? "0     120    240    360    480    600"
                               : "0     160    320    480    640    800";
  if (ScoreSlider) ScoreSlider->maxValue = max;
  if (sliderText) sliderText->text = label;
  // The marks under the bar, one text each where the bar has that score, from the same label.
  if (labels) {
    std::istringstream words(label);
    std::string mark;
    for (Transform* child : labels->transform.Children()) {
      // A mark is taken for each child before its Text is looked up, so a child without one still
      // uses up its place and later marks keep their positions. Children beyond the sixth keep
      // their text.
      if (!(words >> mark)) break;
      if (auto* text = child->gameObject->GetComponent<Text>()) text->text = mark;
    }
  }
  // The results replace the offer: its failure banner and the last judgement go with it.
  HidePlayOverlays();
}

void GameController::HidePlayOverlays() {
  if (GameObject* banner = Find("GameOverReasonImage")) banner->transform.localScale = {0, 1, 1};
  HideJudgement();
}

void GameController::HideJudgement() {
  // The next judgement's animation scales it back in.
  GameObject* judgement = Find("PerfectImage");
  if (!judgement) return;
  // Stopped before the scale is set, since a running animation could write the scale again and
  // bring the judgement back.
  if (auto* animator = judgement->GetComponent<Animator>()) animator->Stop();
  judgement->transform.localScale = {0, 0, 1};
}

// The completion bonus is left out when the song was not finished. Completing scene 4 with score
// 300, 3 stars and 50 perfects gives 100 + 300 + 120 + 100 = 620; failing with the same numbers
// gives 520.
void GameController::CalculateExp() {
  int base = 0;
  if (IsCompleted) {
    int r = CurrentSceneIndex % 3;
    base = r == 1 ? 100 : r == 2 ? 200 : 300;
  }
  int exp = base + scoreScript->totalScore + scoreScript->Star * 40 + scoreScript->PerfectCount * 2;
  if (ExpText) ExpText->text = "Exp:" + std::to_string(exp);
  if (Autoplayed) return;
  Store().SetInt(progress::TotalExp, Store().GetInt(progress::TotalExp, 0) + exp);
}

void GameController::CalculateAndDisplayCoins() {
  const ScoreScript& s = *scoreScript;
  // With 50 perfects, 30 greats and score 300 this is 30 + 100 + 300 = 430. The text below spells
  // out the same sum, so a change to the weights has to be made in both.
  totalCoins = s.GreatCount + s.PerfectCount * 2 + s.totalScore;
  auto n = [](int v) { return std::to_string(v); };
  if (CoinText)
    CoinText->text = "Perfect: " + n(s.PerfectCount) + " * 2 = " + n(s.PerfectCount * 2) +
                     " Coins\n" + "Great: " + n(s.GreatCount) + " * 1 = " + n(s.GreatCount) +
                     " Coins\n" + "Score: " + n(s.totalScore) + " * 1 = " + n(s.totalScore) +
                     " Coins\n" + "Total: " + n(s.PerfectCount * 2) + " + " + n(s.GreatCount) +
                     " + " + n(s.totalScore) + " = " + n(totalCoins) + " Coins";
  if (TotalCoinText) TotalCoinText->text = n(totalCoins);
}

void GameController::ShowNotCounted() {
  // The demo earns nothing: rewards it is never given are not listed.
  if (CoinText) CoinText->text = "Not counted: the perfect player played";
  SetShown(ExpText, false);
  SetShown(TotalCoinText, false);
  SetShown(Find("CoinIcon"), false);
}

void GameController::SaveTotalCoins() {
  if (Autoplayed) return;
  Store().SetInt(progress::TotalCoins, Store().GetInt(progress::TotalCoins, 0) + totalCoins);
}

void GameController::RestartGame() {
  // Loading the active scene again builds a fresh controller, so no run state has to be reset by
  // hand.
  Scenes().LoadScene(CurrentSceneIndex);
}

void GameController::GoHome() {
  LoadingImage = Find("LoadingImage");
  if (LoadingImage) LoadingImage->transform.localScale = {1, 1, 1};
  Scenes().LoadScene(0);
}

void GameController::SetTrue(BoxCollider2D* collider) {
  StartRoutine(SetTrueWithDelay(collider));
}

Routine GameController::SetTrueWithDelay(BoxCollider2D* collider) {
  // The collider's object may be destroyed during the wait; hold it by id.
  Scene& s = scene();
  ObjectId id = s.IdOf(collider->gameObject);
  co_await WaitForSeconds{0.01};
  GameObject* object = s.Resolve(id);
  // An object that is gone or about to be destroyed ends the routine without touching its tile.
  if (!object || object->PendingDestroy()) co_return;
  if (auto* tile = object->GetComponent<OverlapDetector>()) tile->IsValid = true;
}

void ResolusionScaler::Start() {
  Vec2 screen = Device().ScreenSize();
  // A 1080 by 2160 screen gives a width of 6.5; a taller 1080 by 2400 screen gives 5.85. The
  // height stays 12, so only the width follows the aspect ratio.
  float x = (screen.x / 1080.0f) / (screen.y / 2160.0f) * 6.5f;
  transform().localScale = {x, 12, 1};
}

}  // namespace tf
