/*
 * Declares a component that loads and shows a full-screen ad and is its own listener for both
 * requests. No state records whether a load finished, so the caller chooses when to show.
 */
#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/services/AdService.h"

namespace tf {

// The full-screen advertisement after every game. Its callbacks do nothing.
class InterstitialAds : public Component, public AdLoadListener, public AdShowListener {
 public:
  static void Reflect(TypeBuilder<InterstitialAds>& t) {
    t.Field("interstitialAdUnitId", &InterstitialAds::interstitialAdUnitId);
  }
  void LoadInterstitialAd();
  void ShowInterstitialAd();

  // Gives the ad service a weak handle tied to this component, so a late callback can be
  // recognised.
  std::weak_ptr<int> ListenerLifetime() const override { return AliveToken(); }
  void OnAdLoaded(const std::string&) override {}
  void OnAdFailedToLoad(const std::string&, int, const std::string&) override {}
  void OnShowFailure(const std::string&, int, const std::string&) override {}
  void OnShowStart(const std::string&) override {}
  void OnShowClick(const std::string&) override {}
  void OnShowComplete(const std::string&, AdCompletionState) override {}

  std::string interstitialAdUnitId = "Interstitial_Android";
};

}  // namespace tf
