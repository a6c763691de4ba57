/*
 * Declares the component that fetches a rewarded ad and resumes the game when its show completes.
 * It listens to initialisation, loading and showing itself, and two flags carry the state between
 * those callbacks.
 */
#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/services/AdService.h"

namespace tf {

class GameController;
class InterstitialAds;

// The rewarded advertisement that continues a failed game.
class RewardedAds : public Component,
                    public AdInitializationListener,
                    public AdLoadListener,
                    public AdShowListener {
 public:
  static void Reflect(TypeBuilder<RewardedAds>& t) {
    t.Field("rewardedAdUnitId", &RewardedAds::rewardedAdUnitId);
  }
  void Start() override;

  void InitializeAds();
  void LoadRewardedAd();
  void ShowRewardedAd();
  void SetInternetError();

  std::weak_ptr<int> ListenerLifetime() const override { return AliveToken(); }
  void OnInitializationComplete() override;
  void OnInitializationFailed(int error, const std::string& message) override;
  void OnAdLoaded(const std::string& adUnitId) override;
  void OnAdFailedToLoad(const std::string& adUnitId, int error,
                        const std::string& message) override;
  void OnShowFailure(const std::string&, int, const std::string&) override {}
  void OnShowStart(const std::string&) override {}
  void OnShowClick(const std::string&) override {}
  void OnShowComplete(const std::string& adUnitId, AdCompletionState state) override;

  std::string rewardedAdUnitId = "Rewarded_Android";
  // Const, so the constructor has to fill it from AdGameId.
  const std::string gameId;
  const bool testMode = false;
  // Set when a load finishes and cleared after the show, so one load serves one completed show.
  bool IsLoaded = false;
  // While true, a finished load is shown at once instead of waiting for the next LoadRewardedAd
  // call.
  bool IsWatchable = false;
  GameController* gameController = nullptr;
  InterstitialAds* interstitialAds = nullptr;

  RewardedAds();

 private:
  void ShowStatus(const std::string& text);
};

}  // namespace tf
