/*
 * Passes this component's ad unit and callbacks to the ad service for loading and showing.
 */
#include "Scripts/AdsScripts/InterstitialAds.h"

#include "platform/engine/Engine.h"

namespace tf {

void InterstitialAds::LoadInterstitialAd() {
  Ads().Load(interstitialAdUnitId, this);
}

void InterstitialAds::ShowInterstitialAd() {
  Ads().Show(interstitialAdUnitId, this);
}

}  // namespace tf
