/*
 * Declares the component that shows a rewarded ad on request and reports its completion to the
 * song controller. A click marks the player as waiting, then loads the ad or first initialises the
 * service; the load callback shows it.
 */
#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/services/AdService.h"

namespace tf {

class Controller;

// The home scene's rewarded advertisement that counts towards unlocking a song.
class RewardedAdsForBuySongs : public Component,
                               public AdInitializationListener,
                               public AdLoadListener,
                               public AdShowListener {
 public:
  static void Reflect(TypeBuilder<RewardedAdsForBuySongs>& t);
  void Start() override;

  void InitializeAds();
  void LoadRewardedAd();
  void ShowRewardedAd();
  void SetInternetError();
  // Bound by name through Reflect, so a rename must also change the registered text.
  void OnShowAdsClick();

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
  const std::string gameId;
  bool testMode = true;
  bool IsLoaded = false;
  // True from the click until the show completes; it also limits the delayed connection warning to
  // a waiting player.
  bool IsWatchable = false;
  // The member shares its class's name, so the type needs the tf:: prefix.
  tf::Controller* Controller = nullptr;

  RewardedAdsForBuySongs();

 private:
  void ShowStatus(const std::string& text);
};

}  // namespace tf
