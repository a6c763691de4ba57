#include "Scripts/AdsScripts/RewardedAdsForBuySongs.h"

#include "Scripts/AdsScripts/AdSettings.h"
#include "Scripts/MusicSelectorScripts/Controller.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/ui/Widgets.h"

namespace tf {

void RewardedAdsForBuySongs::Reflect(TypeBuilder<RewardedAdsForBuySongs>& t) {
  t.Field("rewardedAdUnitId", &RewardedAdsForBuySongs::rewardedAdUnitId);
  t.Field("testMode", &RewardedAdsForBuySongs::testMode);
  t.Method("OnShowAdsClick", &RewardedAdsForBuySongs::OnShowAdsClick);
}

RewardedAdsForBuySongs::RewardedAdsForBuySongs() : gameId(AdGameId) {}

void RewardedAdsForBuySongs::Start() {
  Controller = FindObjectOfType<tf::Controller>();
  InitializeAds();
}

void RewardedAdsForBuySongs::ShowStatus(const std::string& text) {
  if (Controller && Controller->WarnText) Controller->WarnText->text = text;
}

void RewardedAdsForBuySongs::InitializeAds() {
  Invoke(&RewardedAdsForBuySongs::SetInternetError, 2);
  // Initialised earlier in the run (a song scene asked first): the first request loads.
  if (Ads().IsInitialized() || !Ads().IsSupported()) return;
  Log().Info("Initialising");
  Ads().Initialize(gameId, testMode, this);
}

void RewardedAdsForBuySongs::OnInitializationComplete() {
  Log().Info("Init Success");
  LoadRewardedAd();
}

void RewardedAdsForBuySongs::OnInitializationFailed(int, const std::string&) {
  Log().Info("Init Failed");
  ShowStatus("Poor Internet Connection!");
}

void RewardedAdsForBuySongs::OnShowAdsClick() {
  ShowStatus("Loading Ad...");
  IsWatchable = true;
  if (Ads().IsInitialized())
    LoadRewardedAd();
  else
    InitializeAds();
}

void RewardedAdsForBuySongs::LoadRewardedAd() {
  Invoke(&RewardedAdsForBuySongs::SetInternetError, 2);
  if (IsLoaded) {
    ShowRewardedAd();
    return;
  }
  Ads().Load(rewardedAdUnitId, this);
}

void RewardedAdsForBuySongs::ShowRewardedAd() {
  Ads().Show(rewardedAdUnitId, this);
}

void RewardedAdsForBuySongs::SetInternetError() {
  // Only a player who is still waiting is told: the check left behind by a finished
  // advertisement or by the ahead-of-need load would otherwise overwrite the panel's progress
  // line ("Watch 1 More ad ...") with a failure that did not happen.
  if (IsWatchable && !Ads().IsShowing()) ShowStatus("Poor Internet Connection!");
}

void RewardedAdsForBuySongs::OnAdLoaded(const std::string&) {
  IsLoaded = true;
  if (IsWatchable) ShowRewardedAd();
}

void RewardedAdsForBuySongs::OnAdFailedToLoad(const std::string&, int, const std::string&) {
  ShowStatus("Poor Internet Connection!");
}

void RewardedAdsForBuySongs::OnShowComplete(const std::string&, AdCompletionState) {
  // Skipped and completed shows both count.
  if (Controller) Controller->CheckAds();
  IsLoaded = false;
  IsWatchable = false;
  LoadRewardedAd();
}

}  // namespace tf
