#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Scripts/AuthManager/PlayerData.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/services/CloudDatabase.h"
#include "platform/task/Task.h"

namespace tf {

class Button;
class LoginScript;
class Text;

// The profile header, the switch between the profile page and the song list, the statistics
// panel per difficulty, and the leaderboard of all players with a cloud node.
class UserDataManager : public Component {
 public:
  using PlayerData = tf::PlayerData;

  static void Reflect(TypeBuilder<UserDataManager>& t);
  void Start() override;

  void GetPlayerData();
  void GetProfileData(std::string Difficulty, Button* button);

  // Statistics panel.
  Text* TotalGamesText = nullptr;
  Text* TotalWinsText = nullptr;
  Text* WinRateText = nullptr;
  Text* TotalScoreText = nullptr;
  Text* AverageScoreText = nullptr;
  Text* HighestScoreText = nullptr;
  Text* TotalStarsText = nullptr;
  Text* TotalTileDestroyedText = nullptr;
  Text* TotalPerfectsText = nullptr;
  Text* TotalGreatsText = nullptr;
  Text* PerfectRateText = nullptr;
  Text* GreatRateText = nullptr;
  Button* EasyDataButton = nullptr;
  Button* MediumDataButton = nullptr;
  Button* HardDataButton = nullptr;
  // Leaderboard tabs.
  Button* EasyLeatherBoardButton = nullptr;
  Button* MediumLeatherBoardButton = nullptr;
  Button* HardLeatherBoardButton = nullptr;
  // Home-screen tabs and the buttons that open and close panels.
  Button* ProfileButton = nullptr;
  Button* SongsButton = nullptr;
  Button* ProgressButton = nullptr;
  Button* HideProgressButton = nullptr;
  Button* LeatherBoardButton = nullptr;
  Button* RefreshLeatherBoardButton = nullptr;
  Button* HideLeatherBoardButton = nullptr;
  GameObject* ProfilePannel = nullptr;
  GameObject* SongsPannel = nullptr;
  GameObject* ProgressPannel = nullptr;
  GameObject* LeatherBoardPannel = nullptr;
  // Header and profile page.
  Text* UserNameText = nullptr;
  Text* ProfileUserNameText = nullptr;
  Text* LevelText = nullptr;
  Text* ProfileLevelText = nullptr;
  Text* ExpText = nullptr;
  Text* TotalCoinsText = nullptr;
  Text* TotalDiamondsText = nullptr;
  // The please-log-in panel.
  Button* LoginPannelButton = nullptr;
  Button* HidePleasePannelButton = nullptr;
  GameObject* PleaseLoginPannel = nullptr;
  // Leaderboard rows (row i is rank i + 1) and the player's own row.
  std::vector<Text*> LeatherboardUsernameText;
  std::vector<Text*> LeatherboardScoreText;
  Text* LeatherboardUserScoreText = nullptr;
  Text* LeatherboardUserNameText = nullptr;
  Text* LeatherboardRankText = nullptr;
  // The last successful leaderboard read per difficulty; empty until the first one.
  std::optional<LeaderboardRead> easysnapshot;
  std::optional<LeaderboardRead> mediumsnapshot;
  std::optional<LeaderboardRead> hardsnapshot;

 private:
  void ShowProfile(Button* button, Button* Abutton);
  void ShowSongs(Button* button, Button* Abutton);
  void ShowProgress();
  void HideProgress();
  void SetProfileData();
  Task<> UpdateLeatherBoard(std::string Difficulty, Button* button, bool refresh);
  void RefreshLeaderboard();
  void HideLeatherBoard();
  void HidePleasePannel();
  std::optional<LeaderboardRead>& SnapshotOf(const std::string& Difficulty);
  void ShowLeatherBoardError();

  int TotalGames = 0;
  int TotalWins = 0;
  float WinRate = 0;
  int TotalScore = 0;
  int AverageScore = 0;
  int HighestScore = 0;
  int TotalStars = 0;
  int TotalTileDestroyed = 0;
  int TotalPerfects = 0;
  int TotalGreats = 0;
  float PerfectRate = 0;
  float GreatRate = 0;
  std::string UserName;
  int Level = 1;
  int TotalExp = 0;
  int RequiredExp = 0;
  int TotalCoins = 0;
  int TotalDiamonds = 0;
  LoginScript* loginScript = nullptr;
};

}  // namespace tf
