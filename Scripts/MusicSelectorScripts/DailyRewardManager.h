#pragma once
#include <string>
#include <vector>

#include "platform/device/DeviceServices.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class LoginScript;
class Text;

// The daily log-in reward: a 7-day cycle, an unbounded streak and the countdown to the next day.
class DailyRewardManager : public Component {
 public:
  static void Reflect(TypeBuilder<DailyRewardManager>& t);
  void Start() override;

  void CheckLastLogin();
  void OnClaimClick();
  void OnOKClick();
  void TimeUntilNextDay();

  GameObject* DailyRewardPannel = nullptr;
  GameObject* ClaimedRewardPannel = nullptr;
  Text* StreakText = nullptr;
  Text* TotalCoinsText = nullptr;
  Text* TotalDiamondsText = nullptr;
  Text* RewardCoinsText = nullptr;
  Text* RewardDiamondsText = nullptr;
  Text* NextRewardText = nullptr;
  // Element k covers cycle day k; element 0 is the seventh day.
  std::vector<GameObject*> BlackImages;

 private:
  void Offer();
  void WriteCountdown();

  int Streak = 0;
  LocalDateTime currentDateTime{};
  LoginScript* loginScript = nullptr;
  // One countdown chain per visit: a second offer in the same scene reuses it.
  bool countdownRunning = false;
};

}  // namespace tf
