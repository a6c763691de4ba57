#pragma once
#include <string>
#include <vector>

#include "platform/scene/ComponentRegistry.h"

namespace tf {

class Button;
class LoginScript;
class Text;
class Toast;

// The home scene's song list: best stars, buy buttons opened by stars, unlocking for coins
// or rewarded advertisements, and the play buttons.
class Controller : public Component {
 public:
  static void Reflect(TypeBuilder<Controller>& t);
  void Start() override;

  void InitializeButtons();
  void Load(int scene);
  void ShowBuyPannel(int value);
  void HideBuyPannel();
  void CheckCoins();
  void CheckAds();
  void UnlockSong();
  // A press on a buy button the stars have not opened yet: says how many are missing.
  void ExplainLock(int value);

  // Entry i of both arrays and "IsUnlocked" + i are one song.
  std::vector<Button*> BuyButtons;
  std::vector<Button*> PlayButtons;
  // By list entry, as BuyButtons: the row's hint while its stars are missing, the press
  // catcher over its shut buy button, and its title (for the notice).
  std::vector<Text*> LockHints;
  std::vector<Button*> LockedButtons;
  std::vector<Text*> EntryTitles;
  Toast* Notice = nullptr;
  // Element n - 1 shows the best stars of song n.
  std::vector<Text*> HighestStarText;
  Text* TotalStarText = nullptr;
  Text* TotalCoinsText = nullptr;
  Text* BuyText = nullptr;
  Text* WarnText = nullptr;
  Text* AdCountText = nullptr;
  Text* RequiredAdsText = nullptr;
  Text* RequiredCoinsToUnlockSongText = nullptr;
  GameObject* BuyPannel = nullptr;

  // The buy buttons' star thresholds: +10 every three entries, a further +10 every nine.
  static int StarsNeeded(int listIndex) { return (listIndex / 3 + listIndex / 9) * 10 + 10; }
  static int PriceOf(int listIndex) { return (listIndex % 3) * 3000 + 3000; }
  static int AdsNeeded(int listIndex) { return listIndex % 3 == 0 ? 1 : 2; }

 private:
  void UpdateStars();
  void ShowAdCount();
  void SetWarning(const std::string& text);

  LoginScript* loginScript = nullptr;
  int x = 0;
  int y = 0;
  int AllCoins = 0;
  int totalStars = 0;
  int RequiredAds = 1;
  int ShowedAds = 0;
  // Set by a coin purchase for the unlock that follows it; an unlock by advertisements must
  // leave the balance alone.
  bool paidWithCoins = false;
};

}  // namespace tf
