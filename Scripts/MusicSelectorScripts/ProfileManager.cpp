/*
 * Turns stored experience into at most one pending level-up when the component starts, and edits
 * the player's name. Start loads the store into fields, HandleLevelUp changes those fields and
 * queues its panel, and UpdateUI prints the outcome, so the three run in that order. The raised
 * level, the new threshold and the reward stay in memory until ClaimReward writes them. The name
 * takes a separate path: ShowInputField fills the prompt, and SaveUserNameRoutine checks the typed
 * text, stores it, passes it to the LoginScript and hides the prompt.
 */
#include "Scripts/MusicSelectorScripts/ProfileManager.h"

#include <cstdint>
#include <limits>

#include "Scripts/AuthManager/LoginScript.h"
#include "Scripts/ProgressKeys.h"
#include "Scripts/Ui/PanelQueue.h"
#include "platform/device/DeviceServices.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

void ProfileManager::Reflect(TypeBuilder<ProfileManager>& t) {
  t.Field("InputFieldPannel", &ProfileManager::InputFieldPannel);
  t.Field("LevelUpPannel", &ProfileManager::LevelUpPannel);
  t.Field("ClaimedRewardPannel", &ProfileManager::ClaimedRewardPannel);
  t.Field("UserNameInputField", &ProfileManager::UserNameInputField);
  t.Field("UserNameText", &ProfileManager::UserNameText);
  t.Field("ProfileUserNameText", &ProfileManager::ProfileUserNameText);
  t.Field("WarningText", &ProfileManager::WarningText);
  t.Field("TotalExpText", &ProfileManager::TotalExpText);
  t.Field("TotalExpText1", &ProfileManager::TotalExpText1);
  t.Field("LevelText", &ProfileManager::LevelText);
  t.Field("ProfileLevelText", &ProfileManager::ProfileLevelText);
  t.Field("PreviousLevelText", &ProfileManager::PreviousLevelText);
  t.Field("CurrentLevelText", &ProfileManager::CurrentLevelText);
  t.Field("RewardCoinsText", &ProfileManager::RewardCoinsText);
  t.Field("RewardCoinsText1", &ProfileManager::RewardCoinsText1);
  t.Field("RewardDiamondsText", &ProfileManager::RewardDiamondsText);
  t.Field("RewardDiamondsText1", &ProfileManager::RewardDiamondsText1);
  t.Field("TotalCoinsText", &ProfileManager::TotalCoinsText);
  t.Field("TotalDiamondsText", &ProfileManager::TotalDiamondsText);
  t.Method("ShowInputField", &ProfileManager::ShowInputField);
  t.Method("HideInputField", &ProfileManager::HideInputField);
  t.Method("SaveUserName", &ProfileManager::SaveUserName);
  t.Method("ClaimReward", &ProfileManager::ClaimReward);
}

namespace {

// Length in 16-bit text units: one per character, two for characters beyond the first plane
// (four-byte UTF-8 sequences).
size_t Utf16Length(const std::string& s) {
  // Continuation bytes (10xxxxxx) add nothing and the lead byte decides the count, so the text
  // must already be valid UTF-8. An "a", an "é" and a four-byte emoji give 1 + 1 + 2 = 4.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  return n;
}

// Replaces byte sequences that are not UTF-8 with U+FFFD, so that a typed name is always a
// text the store, the cloud copy and the renderer accept.
std::string ValidUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  const char* replacement = "\xEF\xBF\xBD";
  size_t i = 0;
  // Each pass moves on by at least one byte, so the loop ends on any input; an empty string comes
  // back empty.
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the sequence length. Length 0 marks a byte that can't
    // start a sequence, such as a stray continuation byte.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    // The bounds test comes before the continuation loop, which would otherwise read past the end
    // of a sequence cut short.
    bool ok = len > 0 && i + len <= s.size();
    // Keeps the payload bits of the lead byte; the loop then shifts in six bits per continuation
    // byte. E2 82 AC goes 0x2, 0x82, 0x20AC.
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    for (size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // No overlong forms, surrogates or values beyond U+10FFFF.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += replacement;
      // Skips only the byte that failed, so valid text right after it is kept. The overlong pair
      // C0 80 therefore becomes two replacement characters, one per byte.
      ++i;
    }
  }
  return out;
}
}  // namespace

void ProfileManager::Start() {
  loginScript = FindObjectOfType<LoginScript>();
  LoadPlayerData();
  HandleLevelUp();
  UpdateUI();
}

void ProfileManager::LoadPlayerData() {
  LocalStore& store = Store();
  totalExp = store.GetInt(progress::TotalExp, 0);
  requiredExp = store.GetInt(progress::RequiredExp, progress::DefaultRequiredExp);
  level = store.GetInt(progress::Level, progress::DefaultLevel);
  // The step to be added to the threshold at the next level-up, worked out from the level before
  // it is raised: 4000 at level 1, 6000 at level 2.
  currentExp = progress::Saturated(int64_t{2000} * level + 2000);
}

void ProfileManager::HandleLevelUp() {
  // Reaching the threshold exactly is enough. Without a level-up both reward fields keep their
  // initial 0.
  if (totalExp < requiredExp) return;
  // One level per home-scene start; it becomes permanent only when the reward is claimed.
  const int L = level;
  // Leaving a level divisible by ten pays 10 diamonds, so going from 10 to 11 gives 10 diamonds
  // and 20000 coins, while 1 to 2 gives 2 and 2000.
  rewardDiamonds = L % 10 == 0 ? 10 : 2;
  // The threshold is cumulative, as totalExp is not reduced: from the default 2000, level 1 raises
  // it to 6000 and level 2 to 12000. Widening to 64 bits before the sum lets Saturated see an
  // overflow.
  requiredExp = progress::Saturated(int64_t{requiredExp} + currentExp);
  rewardCoins = progress::Saturated(int64_t{2000} * L);
  SetText(PreviousLevelText, std::to_string(L));
  level = progress::Saturated(int64_t{L} + 1);
  SetText(CurrentLevelText, std::to_string(level));
  SetText(RewardCoinsText1, std::to_string(rewardCoins));
  SetText(RewardCoinsText, std::to_string(rewardCoins));
  SetText(RewardDiamondsText1, std::to_string(rewardDiamonds));
  SetText(RewardDiamondsText, std::to_string(rewardDiamonds));
  PanelQueue::ShowIn(*this, LevelUpPannel);
}

void ProfileManager::UpdateUI() {
  // After a level-up this shows the raised values even though they are not yet claimed: 2500
  // experience at level 1 reads "2500/6000 (Lvl 3)" beside "Lvl: 2".
  std::string exp = std::to_string(totalExp) + "/" + std::to_string(requiredExp);
  SetText(TotalExpText, "Exp: " + exp);
  SetText(TotalExpText1,
          "Exp: " + exp + " (Lvl " + std::to_string(progress::Saturated(int64_t{level} + 1)) + ")");
  SetText(ProfileLevelText, "Lvl: " + std::to_string(level));
  SetText(LevelText, "Lvl: " + std::to_string(level));
}

std::string ProfileManager::GenerateRandomUserName() {
  // The lower bound gives at least six digits, so the default name has 12 or more characters and
  // passes the minimum length in SaveUserNameRoutine.
  return "Player" + std::to_string(Device().RandomRange(100000, 1000000));
}

void ProfileManager::ShowInputField() {
  LocalStore& store = Store();
  // A stored name, even an empty one, wins over the generated default.
  std::string name = store.GetString(progress::UserName, GenerateRandomUserName());
  // Storing the name at once keeps a generated default from changing the next time the prompt
  // opens.
  store.SetString(progress::UserName, name);
  store.Save();
  SetText(ProfileUserNameText, name);
  SetText(UserNameText, name);
  if (UserNameInputField) UserNameInputField->SetText(name);
  if (WarningText) SetShown(WarningText->gameObject, false);
  PanelQueue::ShowIn(*this, InputFieldPannel);
}

void ProfileManager::HideInputField() {
  SetShown(InputFieldPannel, false);
}

void ProfileManager::SaveUserName() {
  StartTask(SaveUserNameRoutine());
}

Task<> ProfileManager::SaveUserNameRoutine() {
  // Repair comes before the length check because Utf16Length relies on valid UTF-8. A missing
  // input field counts as an empty name and ends in the warning.
  std::string name = UserNameInputField ? ValidUtf8(UserNameInputField->text) : std::string();
  if (Utf16Length(name) < 10) {
    if (WarningText) SetShown(WarningText->gameObject, true);
    co_return;
  }
  LocalStore& store = Store();
  store.SetString(progress::UserName, name);
  store.Save();
  // The local name stands whether or not the cloud copy could be written.
  if (loginScript) (void)co_await loginScript->SaveUserName(name);
  SetText(ProfileUserNameText, name);
  SetText(UserNameText, name);
  HideInputField();
}

void ProfileManager::ClaimReward() {
  LocalStore& store = Store();
  // The balances are read from the store here because this class keeps no copy of them; the sums
  // stop at the 32-bit limit.
  int32_t coins = progress::Saturated(int64_t{store.GetInt(progress::TotalCoins, 0)} + rewardCoins);
  int32_t diamonds =
      progress::Saturated(int64_t{store.GetInt(progress::TotalDiamonds, 0)} + rewardDiamonds);
  // Threshold and level are written together: a new level with the old threshold would let the
  // same experience trigger another level-up at the next start.
  store.SetInt(progress::RequiredExp, requiredExp);
  store.SetInt(progress::Level, level);
  store.SetInt(progress::TotalCoins, coins);
  store.SetInt(progress::TotalDiamonds, diamonds);
  store.Save();
  if (loginScript) StartTask(loginScript->Sync(false));
  SetText(TotalCoinsText, std::to_string(coins));
  SetText(TotalDiamondsText, std::to_string(diamonds));
  SetShown(LevelUpPannel, false);
  SetShown(ClaimedRewardPannel, true);
}

}  // namespace tf
