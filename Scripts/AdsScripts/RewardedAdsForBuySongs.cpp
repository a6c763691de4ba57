#include "Scripts/AdsScripts/RewardedAdsForBuySongs.h"

namespace tf {

void RewardedAdsForBuySongs::Reflect(TypeBuilder<RewardedAdsForBuySongs>&) {}

}  // namespace tf
