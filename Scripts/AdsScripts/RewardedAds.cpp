/*
 * Drives the rewarded ad from service start-up through loading and showing to resuming the game.
 * IsLoaded and IsWatchable link the steps: a finished load is either shown at once or kept for the
 * next LoadRewardedAd call.
 */
#include "Scripts/AdsScripts/RewardedAds.h"

#include "Scripts/AdsScripts/AdSettings.h"
#include "Scripts/AdsScripts/InterstitialAds.h"
#include "Scripts/GameController.h"
#include "platform/engine/Engine.h"
#include "platform/ui/Widgets.h"

namespace tf {

RewardedAds::RewardedAds() : gameId(AdGameId) {}

void RewardedAds::Start() {
  gameController = FindObjectOfType<GameController>();
  interstitialAds = FindObjectOfType<InterstitialAds>();
  InitializeAds();
}

void RewardedAds::ShowStatus(const std::string& text) {
  if (gameController && gameController->ResponseText) gameController->ResponseText->text = text;
}

void RewardedAds::InitializeAds() {
  Invoke(&RewardedAds::SetInternetError, 2);
  // No initialisation callback follows on this path, so the interstitial load is requested here
  // instead of in OnInitializationComplete.
  if (Ads().IsInitialized() || !Ads().IsSupported()) {
    if (interstitialAds) interstitialAds->LoadInterstitialAd();
    return;
  }
  Ads().Initialize(gameId, testMode, this);
}

void RewardedAds::OnInitializationComplete() {
  LoadRewardedAd();
  if (interstitialAds) interstitialAds->LoadInterstitialAd();
}

void RewardedAds::OnInitializationFailed(int, const std::string&) {
  ShowStatus("Poor Internet Connection!");
}

void RewardedAds::LoadRewardedAd() {
  Invoke(&RewardedAds::SetInternetError, 2);
  if (IsLoaded) {
    ShowRewardedAd();
    return;
  }
  Ads().Load(rewardedAdUnitId, this);
}

void RewardedAds::ShowRewardedAd() {
  Ads().Show(rewardedAdUnitId, this);
}

void RewardedAds::SetInternetError() {
  // The delayed check stays silent while an ad is on screen.
  if (!Ads().IsShowing()) ShowStatus("Poor Internet Connection!");
}

void RewardedAds::OnAdLoaded(const std::string&) {
  IsLoaded = true;
  if (IsWatchable) ShowRewardedAd();
}

void RewardedAds::OnAdFailedToLoad(const std::string&, int, const std::string&) {
  ShowStatus("Poor Internet Connection!");
}

void RewardedAds::OnShowComplete(const std::string&, AdCompletionState) {
  if (gameController) gameController->ResumeGame();
  // Cleared before the reload, because LoadRewardedAd would otherwise show the used ad again
  // instead of requesting a new one.
  IsLoaded = false;
  IsWatchable = false;
  LoadRewardedAd();
}

}  // namespace tf
