#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// The home scene's rewarded advertisement that counts towards unlocking a song.
class RewardedAdsForBuySongs : public Component {
 public:
  static void Reflect(TypeBuilder<RewardedAdsForBuySongs>& t);
};

}  // namespace tf
