/*
 * Drives the home scene's song list from the stored progress. InitializeButtons swaps buy for play
 * buttons on unlocked songs, and UpdateStars then totals the best stars and opens or shuts the
 * remaining entries. ShowBuyPannel records the chosen entry, its price and its advertisement
 * count; CheckCoins and CheckAds work on that record, so it has to be called before them. Both
 * ways of paying end in UnlockSong, which updates the buttons, writes the store and starts a sync.
 */
#include "Scripts/MusicSelectorScripts/Controller.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Scripts/AuthManager/LoginScript.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/Ui/Toast.h"
#include "platform/engine/Engine.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

void Controller::Reflect(TypeBuilder<Controller>& t) {
  t.Field("BuyButtons", &Controller::BuyButtons);
  t.Field("PlayButtons", &Controller::PlayButtons);
  t.Field("HighestStarText", &Controller::HighestStarText);
  t.Field("LockHints", &Controller::LockHints);
  t.Field("LockedButtons", &Controller::LockedButtons);
  t.Field("EntryTitles", &Controller::EntryTitles);
  t.Field("Notice", &Controller::Notice);
  t.Field("TotalStarText", &Controller::TotalStarText);
  t.Field("TotalCoinsText", &Controller::TotalCoinsText);
  t.Field("BuyText", &Controller::BuyText);
  t.Field("WarnText", &Controller::WarnText);
  t.Field("AdCountText", &Controller::AdCountText);
  t.Field("RequiredAdsText", &Controller::RequiredAdsText);
  t.Field("RequiredCoinsToUnlockSongText", &Controller::RequiredCoinsToUnlockSongText);
  t.Field("BuyPannel", &Controller::BuyPannel);
  t.Method("Load", &Controller::Load);
  t.Method("ShowBuyPannel", &Controller::ShowBuyPannel);
  t.Method("HideBuyPannel", &Controller::HideBuyPannel);
  t.Method("CheckCoins", &Controller::CheckCoins);
  t.Method("ExplainLock", &Controller::ExplainLock);
}

void Controller::Start() {
  loginScript = FindObjectOfType<LoginScript>();
  // Until the player has chosen how to play, the account screens lay the list out later.
  if (Store().GetInt(progress::IsLoggedIn, 0) == 1) InitializeButtons();
}

// Only a stored value of 1 counts as unlocked; other entries keep the button state they already
// have. The star pass runs for the whole list either way.
void Controller::InitializeButtons() {
  for (size_t i = 0; i < BuyButtons.size(); ++i) {
    if (Store().GetInt(progress::IsUnlocked(static_cast<int>(i)), 0) != 1) continue;
    SetShown(BuyButtons[i], false);
    if (i < PlayButtons.size()) SetShown(PlayButtons[i], true);
  }
  UpdateStars();
}

void Controller::UpdateStars() {
  // Summed wide: a restored record may hold any 32-bit values.
  int64_t sum = 0;
  // Songs are numbered from 1 in the star records, while unlock records and buttons count from 0,
  // hence the n - 1 for the text.
  for (size_t n = 1; n <= HighestStarText.size(); ++n) {
    int stars = Store().GetInt(progress::HighestStar(static_cast<int>(n)), 0);
    sum += stars;
    SetText(HighestStarText[n - 1], std::to_string(stars));
  }
  totalStars = static_cast<int>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  SetText(TotalStarText, std::to_string(totalStars));
  for (size_t i = 0; i < BuyButtons.size(); ++i) {
    // Entries 0 to 2 need 10 stars and entry 4 needs (1 + 0) * 10 + 10 = 20. Between entries 8 and
    // 9 both steps fall together, so the need goes from 30 to 50.
    const int need = StarsNeeded(static_cast<int>(i));
    const bool open = totalStars >= need;
    if (BuyButtons[i]) BuyButtons[i]->interactable = open;
    // A bought song has neither; an open one shows its price as the buy button does.
    const bool shut = !open && Store().GetInt(progress::IsUnlocked(static_cast<int>(i)), 0) != 1;
    if (i < LockedButtons.size()) SetShown(LockedButtons[i], shut);
    if (i < LockHints.size() && LockHints[i]) {
      SetShown(LockHints[i], shut);
      SetText(LockHints[i], "Earn " + std::to_string(need) + " \u2605 to open (" +
                                std::to_string(totalStars) + " \u2605)");
    }
  }
}

void Controller::ExplainLock(int value) {
  if (value < 0 || static_cast<size_t>(value) >= BuyButtons.size()) return;
  // Uses the total from the last UpdateStars. Entry 9 needs 50, so with 42 stars the notice asks
  // for 8 more; at zero or below the entry is open and nothing is shown.
  const int missing = StarsNeeded(value) - totalStars;
  if (missing <= 0 || !Notice) return;
  std::string title;
  if (static_cast<size_t>(value) < EntryTitles.size() && EntryTitles[value])
    title = EntryTitles[value]->text;
  Notice->Show(std::to_string(missing) + " more \u2605 to open " + title);
}

void Controller::Load(int scene) {
  Scenes().LoadScene(scene);
}

void Controller::ShowBuyPannel(int value) {
  // Only a list entry can be bought; any other index would price and unlock nothing real.
  if (value < 0 || static_cast<size_t>(value) >= BuyButtons.size()) return;
  SetWarning("Click To Buy");
  RequiredAds = AdsNeeded(value);
  // x and y keep the entry and its price for the payment that follows. Entry 4 has remainder 1, so
  // it costs 6000 coins or 2 advertisements. RequiredAds is already set at this point because
  // ShowAdCount prints it.
  x = value;
  ShowAdCount();
  y = PriceOf(value);
  SetText(BuyText, "Do You Want To Buy This Song for " + std::to_string(y) + " Coins?");
  SetText(RequiredCoinsToUnlockSongText, std::to_string(y));
  if (BuyPannel) BuyPannel->SetActive(true);
}

void Controller::HideBuyPannel() {
  if (BuyPannel) BuyPannel->SetActive(false);
}

void Controller::CheckCoins() {
  int coins = Store().GetInt(progress::TotalCoins, 0);
  if (coins < y) {
    SetWarning("Not Enough Money");
    return;
  }
  // The new balance is only worked out and shown here; UnlockSong stores it, and paidWithCoins
  // tells it to. With 7000 coins and a price of 6000, AllCoins becomes 1000. A balance equal to
  // the price is enough.
  AllCoins = coins - y;
  SetText(TotalCoinsText, std::to_string(AllCoins));
  paidWithCoins = true;
  UnlockSong();
}

// Counts one advertisement per call. If one was counted for an entry that needs 2 and the player
// then opens an entry that needs 1, the next call makes the count 2 and unlocks that entry.
void Controller::CheckAds() {
  ++ShowedAds;
  ShowAdCount();
  // One count serves the whole visit; a count carried over from an entry that needs more must
  // still unlock, so the need is met when reached or passed.
  if (ShowedAds >= RequiredAds) {
    UnlockSong();
    // Starts the next purchase from zero; without this, one payment would carry over to further
    // songs.
    ShowedAds = 0;
  } else {
    SetWarning("Watch 1 More ad To Unlock This song");
  }
}

void Controller::UnlockSong() {
  size_t i = static_cast<size_t>(x);
  if (i < BuyButtons.size()) SetShown(BuyButtons[i], false);
  if (i < PlayButtons.size()) SetShown(PlayButtons[i], true);
  if (paidWithCoins) Store().SetInt(progress::TotalCoins, AllCoins);
  // Cleared at once, or a later unlock by advertisements would write the old AllCoins over the
  // current balance.
  paidWithCoins = false;
  Store().SetInt(progress::IsUnlocked(x), 1);
  // Started after the balance and the unlock are in the store, so the sync finds both there.
  // Nothing here waits for it, and without a LoginScript the unlock is kept in the store alone.
  if (loginScript) StartTask(loginScript->Sync(false));
  HideBuyPannel();
}

void Controller::ShowAdCount() {
  SetText(AdCountText, std::to_string(ShowedAds) + "/" + std::to_string(RequiredAds) + " ads");
  SetText(RequiredAdsText, std::to_string(RequiredAds) + " ads");
}

void Controller::SetWarning(const std::string& text) {
  SetText(WarnText, text);
}

}  // namespace tf
