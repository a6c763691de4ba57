#include "Scripts/GameComponents.h"

#include "Scripts/AdsScripts/InterstitialAds.h"
#include "Scripts/AdsScripts/RewardedAds.h"
#include "Scripts/GameController.h"
#include "Scripts/MusicSelectorScripts/ScoreScript.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "platform/engine/BuiltinComponents.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

void RegisterGameComponents(ComponentRegistry& r) {
  RegisterPlatformComponents(r);
  r.Register<OverlapDetector>("OverlapDetector");
  r.Register<ScoreScript>("ScoreScript");
  r.Register<GameController>("GameController");
  r.Register<ResolusionScaler>("ResolusionScaler");
  r.Register<InterstitialAds>("InterstitialAds");
  r.Register<RewardedAds>("RewardedAds");
}

}  // namespace tf
