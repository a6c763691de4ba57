#pragma once
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/task/Task.h"

namespace tf {

class InputField;
class LoginScript;
class Text;

// Levels from experience with their rewards, and the player's user name.
class ProfileManager : public Component {
 public:
  static void Reflect(TypeBuilder<ProfileManager>& t);
  void Start() override;

  void ShowInputField();
  void HideInputField();
  // Returns at once; the prompt closes once the cloud copy of the name has been written.
  void SaveUserName();
  void ClaimReward();

  GameObject* InputFieldPannel = nullptr;
  GameObject* LevelUpPannel = nullptr;
  GameObject* ClaimedRewardPannel = nullptr;
  InputField* UserNameInputField = nullptr;
  Text* UserNameText = nullptr;
  Text* ProfileUserNameText = nullptr;
  Text* WarningText = nullptr;
  Text* TotalExpText = nullptr;
  Text* TotalExpText1 = nullptr;
  Text* LevelText = nullptr;
  Text* ProfileLevelText = nullptr;
  Text* PreviousLevelText = nullptr;
  Text* CurrentLevelText = nullptr;
  Text* RewardCoinsText = nullptr;
  Text* RewardCoinsText1 = nullptr;
  Text* RewardDiamondsText = nullptr;
  Text* RewardDiamondsText1 = nullptr;
  Text* TotalCoinsText = nullptr;
  Text* TotalDiamondsText = nullptr;

 private:
  void LoadPlayerData();
  void HandleLevelUp();
  void UpdateUI();
  std::string GenerateRandomUserName();
  Task<> SaveUserNameRoutine();

  LoginScript* loginScript = nullptr;
  int rewardCoins = 0;
  int rewardDiamonds = 0;
  int totalExp = 0;
  int requiredExp = 0;
  int currentExp = 0;
  int level = 0;
};

}  // namespace tf
