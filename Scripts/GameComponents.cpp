/*
 * Fills a component registry with the types that scene data can ask for by name. The platform's
 * components go in first through RegisterPlatformComponents, then each of the game's own types is
 * paired with a string, so a scene can create the type without C++ code that names it. The
 * includes bring in the full class definitions, because registering a type needs more than a
 * forward declaration.
 */
#include "Scripts/GameComponents.h"

#include "Scripts/AdsScripts/InterstitialAds.h"
#include "Scripts/AdsScripts/RewardedAds.h"
#include "Scripts/AdsScripts/RewardedAdsForBuySongs.h"
#include "Scripts/AuthManager/LoginScript.h"
#include "Scripts/AuthManager/UserDataManager.h"
#include "Scripts/GameController.h"
#include "Scripts/MusicSelectorScripts/Controller.h"
#include "Scripts/MusicSelectorScripts/DailyRewardManager.h"
#include "Scripts/MusicSelectorScripts/MusicSelector.h"
#include "Scripts/MusicSelectorScripts/ProfileManager.h"
#include "Scripts/MusicSelectorScripts/ScoreScript.h"
#include "Scripts/MusicSelectorScripts/SongPlayerScript.h"
#include "Scripts/SettingsScripts/AudioCalibration.h"
#include "Scripts/TilesScripts/OverlapDetector.h"
#include "Scripts/TimingScripts/HitErrorMeter.h"
#include "Scripts/TimingScripts/LaneFlash.h"
#include "Scripts/TimingScripts/TimingResults.h"
#include "Scripts/Ui/LengthHint.h"
#include "Scripts/Ui/PanelQueue.h"
#include "Scripts/Ui/Toast.h"
#include "platform/engine/BuiltinComponents.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

// A new component needs its header above and a line here. The string is what scene data has to
// match, so renaming a class must leave its string as it is unless the scenes change too.
void RegisterGameComponents(ComponentRegistry& r) {
  RegisterPlatformComponents(r);
  r.Register<OverlapDetector>("OverlapDetector");
  r.Register<ScoreScript>("ScoreScript");
  r.Register<GameController>("GameController");
  // This class is declared in GameController.h, beside the controller, and has no header of its
  // own.
  r.Register<ResolusionScaler>("ResolusionScaler");
  r.Register<HitErrorMeter>("HitErrorMeter");
  r.Register<LaneFlash>("LaneFlash");
  r.Register<TimingResults>("TimingResults");
  r.Register<InterstitialAds>("InterstitialAds");
  r.Register<RewardedAds>("RewardedAds");
  // Home scene.
  r.Register<LoginScript>("LoginScript");
  r.Register<UserDataManager>("UserDataManager");
  r.Register<Controller>("Controller");
  r.Register<DailyRewardManager>("DailyRewardManager");
  r.Register<ProfileManager>("ProfileManager");
  r.Register<MusicSelector>("MusicSelector");
  r.Register<LengthHint>("LengthHint");
  r.Register<PanelQueue>("PanelQueue");
  r.Register<Toast>("Toast");
  r.Register<SongPlayerScript>("SongPlayerScript");
  r.Register<RewardedAdsForBuySongs>("RewardedAdsForBuySongs");
  r.Register<AudioCalibration>("AudioCalibration");
}

}  // namespace tf
