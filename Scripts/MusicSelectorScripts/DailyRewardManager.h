#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

// The daily log-in reward: a 7-day cycle, an unbounded streak and the countdown to the next day.
class DailyRewardManager : public Component {
 public:
  static void Reflect(TypeBuilder<DailyRewardManager>& t);
  void CheckLastLogin();
};

}  // namespace tf
