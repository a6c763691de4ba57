/*
 * Offers a reward once per calendar day and keeps count of consecutive days. CheckLastLogin
 * compares the stored claim date with today, sets Streak and opens the offer, but stores nothing.
 * OnClaimClick pays out and records the new date and streak, using the Streak and currentDateTime
 * left by that check. While the scene runs, a countdown to the next midnight rewrites its text
 * every second.
 */
#include "Scripts/MusicSelectorScripts/DailyRewardManager.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "Scripts/AuthManager/LoginScript.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/Ui/PanelQueue.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

void DailyRewardManager::Reflect(TypeBuilder<DailyRewardManager>& t) {
  t.Field("DailyRewardPannel", &DailyRewardManager::DailyRewardPannel);
  t.Field("ClaimedRewardPannel", &DailyRewardManager::ClaimedRewardPannel);
  t.Field("StreakText", &DailyRewardManager::StreakText);
  t.Field("TotalCoinsText", &DailyRewardManager::TotalCoinsText);
  t.Field("TotalDiamondsText", &DailyRewardManager::TotalDiamondsText);
  t.Field("RewardCoinsText", &DailyRewardManager::RewardCoinsText);
  t.Field("RewardDiamondsText", &DailyRewardManager::RewardDiamondsText);
  t.Field("NextRewardText", &DailyRewardManager::NextRewardText);
  t.Field("BlackImages", &DailyRewardManager::BlackImages);
  t.Method("CheckLastLogin", &DailyRewardManager::CheckLastLogin);
  t.Method("OnClaimClick", &DailyRewardManager::OnClaimClick);
  t.Method("OnOKClick", &DailyRewardManager::OnOKClick);
  t.Method("TimeUntilNextDay", &DailyRewardManager::TimeUntilNextDay);
}

namespace {

struct DayReward {
  int coins;
  int diamonds;
};
// By cycle day (streak mod 7); day 0 is the seventh day of the cycle.
constexpr DayReward kRewards[7] = {{5000, 10}, {500, 2},  {1000, 2}, {1500, 2},
                                   {2000, 2},  {3000, 2}, {4000, 2}};
}  // namespace

void DailyRewardManager::Start() {
  loginScript = FindObjectOfType<LoginScript>();
  if (Store().GetInt(progress::IsLoggedIn, 0) == 1) CheckLastLogin();
}

// The streak grows by one if the last claim was yesterday and starts again at 1 after a longer gap
// or when no stored date can be read. Since only a claim moves the stored date, an offer left
// unclaimed for a day also breaks the streak.
void DailyRewardManager::CheckLastLogin() {
  using namespace std::chrono;
  currentDateTime = Device().Now();
  std::optional<LocalDateTime> last =
      DeviceServices::ParseDateTime(Store().GetString(progress::LastLoginDate, ""));
  if (last) {
    // Both times are cut to whole days first, so calendar days count and not 24-hour spans: a
    // claim at 23:50 and a check at 00:10 are one day apart.
    auto days =
        (floor<std::chrono::days>(currentDateTime) - floor<std::chrono::days>(*last)).count();
    if (days < 1) return;  // claimed today already (or the stored day is still to come)
    if (days == 1) {
      int stored = Store().GetInt(progress::Streak, 0);
      // A negative count is no streak to continue.
      if (stored >= 0) {
        // Widened before adding, so a stored count at the top of the int range cannot overflow on
        // the way into Saturated.
        Streak = progress::Saturated(int64_t{stored} + 1);
        Offer();
        return;
      }
    }
  }
  Streak = 1;
  Offer();
}

void DailyRewardManager::Offer() {
  PanelQueue::ShowIn(*this, DailyRewardPannel);
  // A running countdown is only refreshed; calling TimeUntilNextDay again would start a second
  // chain of repeats beside the first.
  if (countdownRunning)
    WriteCountdown();
  else
    TimeUntilNextDay();
  // The same remainder picks the cover to remove and the reward to pay. Streak 9 gives 2, so cover
  // 2 goes and the claim pays 1000 coins and 2 diamonds; streak 7 gives 0, for 5000 and 10.
  size_t cover = static_cast<size_t>(Streak % 7);
  if (cover < BlackImages.size()) SetShown(BlackImages[cover], false);
  SetText(StreakText, "Streak: " + std::to_string(Streak));
}

void DailyRewardManager::OnClaimClick() {
  LocalStore& store = Store();
  int64_t coins = store.GetInt(progress::TotalCoins, 0);
  int64_t diamonds = store.GetInt(progress::TotalDiamonds, 0);
  // CheckLastLogin leaves Streak at 1 or more, which keeps the index within 0 to 6. A negative
  // streak would index outside the table.
  const DayReward& reward = kRewards[Streak % 7];
  coins += reward.coins;
  diamonds += reward.diamonds;
  SetText(RewardCoinsText, std::to_string(reward.coins));
  SetText(RewardDiamondsText, std::to_string(reward.diamonds));
  // The moment of the check is recorded, so an offer claimed after midnight counts for the day
  // on which it was offered.
  store.SetString(progress::LastLoginDate, DeviceServices::FormatDateTime(currentDateTime));
  store.SetInt(progress::TotalCoins, progress::Saturated(coins));
  store.SetInt(progress::TotalDiamonds, progress::Saturated(diamonds));
  store.SetInt(progress::Streak, Streak);
  store.Save();
  // The sync starts once all four values are written and saved, so it works from the state after
  // the claim.
  if (loginScript) StartTask(loginScript->Sync(false));
  SetText(TotalCoinsText, std::to_string(progress::Saturated(coins)));
  SetText(TotalDiamondsText, std::to_string(progress::Saturated(diamonds)));
  SetShown(DailyRewardPannel, false);
  PanelQueue::ShowIn(*this, ClaimedRewardPannel);
}

void DailyRewardManager::OnOKClick() {
  SetShown(ClaimedRewardPannel, false);
}

// Schedules itself again each second with no end condition, which is why countdownRunning is never
// cleared here. It rewrites the text and does not open a new offer when midnight passes.
void DailyRewardManager::TimeUntilNextDay() {
  countdownRunning = true;
  WriteCountdown();
  Invoke(&DailyRewardManager::TimeUntilNextDay, 1);
}

void DailyRewardManager::WriteCountdown() {
  using namespace std::chrono;
  LocalDateTime now = Device().Now();
  // The next midnight minus now: at 21:15:30 the text shows 02:44:30.
  seconds remaining = (floor<days>(now) + days{1}) - now;
  // Only the hours, minutes and seconds of the remaining time are shown: a full day is 00:00:00.
  hh_mm_ss<seconds> parts(remaining % days{1});
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", static_cast<int>(parts.hours().count()),
                static_cast<int>(parts.minutes().count()),
                static_cast<int>(parts.seconds().count()));
  SetText(NextRewardText, std::string("Next Reward Can Be Claimed After ") + clock);
}

}  // namespace tf
