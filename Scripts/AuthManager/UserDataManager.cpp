/*
 * Fills the player's profile header, statistics and leaderboard texts and reacts to the buttons
 * around them. Start reads the locally stored header values and wires the buttons; later work
 * begins with a click or with another call to GetPlayerData. Statistics go from the local store
 * through member fields to the texts, all within one call. The leaderboard instead runs as a
 * coroutine that needs a signed-in user, reads the cloud database under a time limit, and keeps
 * one snapshot per difficulty so that switching tabs needs no new read. Login state, the database
 * reference and the loading and error panels are all borrowed from the LoginScript found in Start.
 */
#include "Scripts/AuthManager/UserDataManager.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Scripts/AuthManager/LoginScript.h"
#include "Scripts/ProgressKeys.h"
#include "platform/engine/Engine.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

// Each string is the name its member is registered under, so it has to match whatever refers to
// the member by name. The computed totals, rates and header values are not registered; they are
// filled from the store at run time.
void UserDataManager::Reflect(TypeBuilder<UserDataManager>& t) {
  t.Field("TotalGamesText", &UserDataManager::TotalGamesText);
  t.Field("TotalWinsText", &UserDataManager::TotalWinsText);
  t.Field("WinRateText", &UserDataManager::WinRateText);
  t.Field("TotalScoreText", &UserDataManager::TotalScoreText);
  t.Field("AverageScoreText", &UserDataManager::AverageScoreText);
  t.Field("HighestScoreText", &UserDataManager::HighestScoreText);
  t.Field("TotalStarsText", &UserDataManager::TotalStarsText);
  t.Field("TotalTileDestroyedText", &UserDataManager::TotalTileDestroyedText);
  t.Field("TotalPerfectsText", &UserDataManager::TotalPerfectsText);
  t.Field("TotalGreatsText", &UserDataManager::TotalGreatsText);
  t.Field("PerfectRateText", &UserDataManager::PerfectRateText);
  t.Field("GreatRateText", &UserDataManager::GreatRateText);
  t.Field("EasyDataButton", &UserDataManager::EasyDataButton);
  t.Field("MediumDataButton", &UserDataManager::MediumDataButton);
  t.Field("HardDataButton", &UserDataManager::HardDataButton);
  t.Field("EasyLeatherBoardButton", &UserDataManager::EasyLeatherBoardButton);
  t.Field("MediumLeatherBoardButton", &UserDataManager::MediumLeatherBoardButton);
  t.Field("HardLeatherBoardButton", &UserDataManager::HardLeatherBoardButton);
  t.Field("ProfileButton", &UserDataManager::ProfileButton);
  t.Field("SongsButton", &UserDataManager::SongsButton);
  t.Field("ProgressButton", &UserDataManager::ProgressButton);
  t.Field("HideProgressButton", &UserDataManager::HideProgressButton);
  t.Field("LeatherBoardButton", &UserDataManager::LeatherBoardButton);
  t.Field("RefreshLeatherBoardButton", &UserDataManager::RefreshLeatherBoardButton);
  t.Field("HideLeatherBoardButton", &UserDataManager::HideLeatherBoardButton);
  t.Field("ProfilePannel", &UserDataManager::ProfilePannel);
  t.Field("SongsPannel", &UserDataManager::SongsPannel);
  t.Field("ProgressPannel", &UserDataManager::ProgressPannel);
  t.Field("LeatherBoardPannel", &UserDataManager::LeatherBoardPannel);
  t.Field("UserNameText", &UserDataManager::UserNameText);
  t.Field("ProfileUserNameText", &UserDataManager::ProfileUserNameText);
  t.Field("LevelText", &UserDataManager::LevelText);
  t.Field("ProfileLevelText", &UserDataManager::ProfileLevelText);
  t.Field("ExpText", &UserDataManager::ExpText);
  t.Field("TotalCoinsText", &UserDataManager::TotalCoinsText);
  t.Field("TotalDiamondsText", &UserDataManager::TotalDiamondsText);
  t.Field("LoginPannelButton", &UserDataManager::LoginPannelButton);
  t.Field("HidePleasePannelButton", &UserDataManager::HidePleasePannelButton);
  t.Field("PleaseLoginPannel", &UserDataManager::PleaseLoginPannel);
  t.Field("LeatherboardUsernameText", &UserDataManager::LeatherboardUsernameText);
  t.Field("LeatherboardScoreText", &UserDataManager::LeatherboardScoreText);
  t.Field("LeatherboardUserScoreText", &UserDataManager::LeatherboardUserScoreText);
  t.Field("LeatherboardUserNameText", &UserDataManager::LeatherboardUserNameText);
  t.Field("LeatherboardRankText", &UserDataManager::LeatherboardRankText);
  // The profile texts can be refreshed from a button after another component changed them.
  t.Method("GetPlayerData", &UserDataManager::GetPlayerData);
}

namespace {
// The result can be null even for a real button, so callers test it before touching the colour.
Image* ImageOf(Button* b) {
  return b ? b->gameObject->GetComponent<Image>() : nullptr;
}
// Changes the green channel alone; red, blue and alpha keep their values.
void SetGreen(Button* b, float green) {
  if (Image* i = ImageOf(b)) i->color.g = green;
}

// Fixed point with two decimals, halves rounded away from zero, no grouping. The float's
// exact decimal expansion is rounded, so the result does not depend on the C library's
// rounding of ties.
std::string TwoDecimals(float value) {
  // Widening a float to double is exact, so the digits printed below are those of the float
  // itself.
  double v = value;
  bool negative = v < 0;
  // The largest finite float has 39 digits before the point; with the point, 40 decimals and the
  // terminator that makes 81 characters, which fits.
  char exact[96];
  // The sign is taken off first so that the digit work below rounds the magnitude, which is what
  // sends halves away from zero.
  std::snprintf(exact, sizeof exact, "%.40f", negative ? -v : v);
  std::string digits(exact);
  size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = digits.substr(point + 1, 2);
  // The third decimal alone decides, because the digits are exact: five or more means at least
  // half a hundredth. For 0.125 the number is "012" and the next digit is 5, so it becomes "013"
  // and the result is "0.13".
  bool up = digits[point + 3] >= '5';
  std::string number = whole + frac;  // hundredths as decimal digits
  if (up) {
    // Adds one hundredth by hand: trailing nines turn to zeros and the digit before them goes up
    // by one.
    int i = static_cast<int>(number.size()) - 1;
    while (i >= 0 && number[static_cast<size_t>(i)] == '9') number[static_cast<size_t>(i--)] = '0';
    // The index drops below zero when every digit was a nine, so the number grows by a digit:
    // 99.999 gives "9999", then "0000", then "10000", shown as "100.00".
    if (i < 0)
      number.insert(number.begin(), '1');
    else
      ++number[static_cast<size_t>(i)];
  }
  // There is at least one digit before the point, so the number has three or more digits and both
  // substr calls stay in range.
  std::string out = number.substr(0, number.size() - 2) + "." + number.substr(number.size() - 2);
  // A negative value that rounds to zero loses its sign: -0.001 shows as "0.00", not "-0.00".
  if (negative && number.find_first_not_of('0') != std::string::npos) out = "-" + out;
  return out;
}

// The selected tab also gets a bright rim: the tints alone differ too little to be seen.
void MarkSelected(const Image* selected, std::initializer_list<Button*> tabs) {
  // Tabs are matched by the address of their Image, and the others have their rim width set back
  // to 0, so a single call moves the rim from the old tab to the new one. Null tabs are skipped.
  for (Button* tab : tabs) {
    if (Image* i = ImageOf(tab)) {
      i->outline = i == selected ? 5.0f : 0.0f;
      i->outlineColor = {1, 1, 1, 0.9f};
    }
  }
}

// Expects a rate already scaled to 0–100, as GetProfileData computes it; nothing is multiplied
// here.
std::string Percent(float rate) {
  return TwoDecimals(rate) + "%";
}

// How long a leaderboard read may take before the player is told it failed.
constexpr double LeatherBoardTimeoutMs = 5000;

// The rows of the board: the top ten.
constexpr std::size_t LeaderboardRows = 10;
}  // namespace

// Each button is tested before it is wired, so a scene may leave some unassigned. The listeners
// capture this and read the button members when clicked, not when wired, so the component has to
// outlive them.
void UserDataManager::Start() {
  // May be null; the login button's listener and UpdateLeatherBoard test it before use.
  loginScript = FindObjectOfType<LoginScript>();
  GetPlayerData();
  if (ProfileButton)
    ProfileButton->AddListener([this] { ShowProfile(ProfileButton, SongsButton); });
  if (SongsButton) SongsButton->AddListener([this] { ShowSongs(SongsButton, ProfileButton); });
  if (ProgressButton) ProgressButton->AddListener([this] { ShowProgress(); });
  if (HideProgressButton) HideProgressButton->AddListener([this] { HideProgress(); });
  if (EasyDataButton)
    EasyDataButton->AddListener([this] { GetProfileData("Easy", EasyDataButton); });
  if (MediumDataButton)
    MediumDataButton->AddListener([this] { GetProfileData("Medium", MediumDataButton); });
  if (HardDataButton)
    HardDataButton->AddListener([this] { GetProfileData("Hard", HardDataButton); });
  if (HideLeatherBoardButton) HideLeatherBoardButton->AddListener([this] { HideLeatherBoard(); });
  // Opening the board starts on the Easy tab and passes refresh as false, so a snapshot already
  // held is shown without a network read.
  if (LeatherBoardButton)
    LeatherBoardButton->AddListener(
        [this] { StartTask(UpdateLeatherBoard("Easy", EasyLeatherBoardButton, false)); });
  if (EasyLeatherBoardButton)
    EasyLeatherBoardButton->AddListener(
        [this] { StartTask(UpdateLeatherBoard("Easy", EasyLeatherBoardButton, false)); });
  if (MediumLeatherBoardButton)
    MediumLeatherBoardButton->AddListener(
        [this] { StartTask(UpdateLeatherBoard("Medium", MediumLeatherBoardButton, false)); });
  if (HardLeatherBoardButton)
    HardLeatherBoardButton->AddListener(
        [this] { StartTask(UpdateLeatherBoard("Hard", HardLeatherBoardButton, false)); });
  if (RefreshLeatherBoardButton)
    RefreshLeatherBoardButton->AddListener([this] { RefreshLeaderboard(); });
  if (LoginPannelButton)
    LoginPannelButton->AddListener([this] {
      if (loginScript) loginScript->ActiveLogOutPannel();
    });
  if (HidePleasePannelButton) HidePleasePannelButton->AddListener([this] { HidePleasePannel(); });
}

// Reads the local store only, never the cloud, and overwrites both the fields and the texts, so it
// can be called again whenever stored values have changed.
void UserDataManager::GetPlayerData() {
  LocalStore& store = Store();
  Level = store.GetInt(progress::Level, progress::DefaultLevel);
  TotalExp = store.GetInt(progress::TotalExp, 0);
  // The defaults given to these reads stand in for values not stored yet; the initial values in
  // the class last only until this method first runs.
  RequiredExp = store.GetInt(progress::RequiredExp, progress::DefaultRequiredExp);
  TotalCoins = store.GetInt(progress::TotalCoins, 0);
  UserName = store.GetString(progress::UserName, "");
  TotalDiamonds = store.GetInt(progress::TotalDiamonds, 0);
  SetText(ProfileUserNameText, UserName);
  SetText(UserNameText, UserName);
  SetText(ProfileLevelText, "Level: " + std::to_string(Level));
  SetText(LevelText, "Level: " + std::to_string(Level));
  SetText(ExpText, "Exp: " + std::to_string(TotalExp) + "/" + std::to_string(RequiredExp));
  SetText(TotalCoinsText, std::to_string(TotalCoins));
  SetText(TotalDiamondsText, std::to_string(TotalDiamonds));
}

// The first button is the one being selected and the second the one being left; they differ in
// green, 0.7 against 0. ShowSongs does the same with the panels swapped.
void UserDataManager::ShowProfile(Button* button, Button* Abutton) {
  SetGreen(button, 0.7f);
  SetGreen(Abutton, 0);
  SetShown(ProfilePannel, true);
  SetShown(SongsPannel, false);
}

void UserDataManager::ShowSongs(Button* button, Button* Abutton) {
  SetGreen(button, 0.7f);
  SetGreen(Abutton, 0);
  SetShown(SongsPannel, true);
  SetShown(ProfilePannel, false);
}

// The Easy figures are read and written before the panel appears, so it opens with current numbers
// whichever tab was last chosen.
void UserDataManager::ShowProgress() {
  GetProfileData("Easy", EasyDataButton);
  SetShown(ProgressPannel, true);
}

void UserDataManager::HideProgress() {
  SetShown(ProgressPannel, false);
}

// Loads one difficulty's totals, derives the rates and average, and hands them to the texts
// through the member fields. A null button, or one without an Image, skips only the tinting; the
// figures are still loaded.
void UserDataManager::GetProfileData(std::string Difficulty, Button* button) {
  // All three tabs take the pressed tab's hue; the pressed one is the more transparent.
  if (Image* pressed = ImageOf(button)) {
    // Copied before the loop, which also overwrites the pressed tab's own colour.
    Color c = pressed->color;
    for (Button* tab : {EasyDataButton, MediumDataButton, HardDataButton})
      if (Image* i = ImageOf(tab)) i->color = {c.r, c.g, c.b, 0.5f};
    // Has to follow the loop, which has just given the pressed tab the same 0.5 alpha as the
    // others.
    pressed->color = {c.r, c.g, c.b, 0.25f};
    MarkSelected(pressed, {EasyDataButton, MediumDataButton, HardDataButton});
  }
  LocalStore& store = Store();
  // Builds the key from the statistic's name and the difficulty; a statistic with no stored value
  // counts as 0.
  auto total = [&](const char* name) {
    return store.GetInt(progress::PerDifficulty(name, Difficulty), 0);
  };
  TotalGames = total("TotalGames");
  TotalWins = total("TotalWins");
  // The test avoids dividing by zero before the first game. Converting to float first keeps the
  // fraction: 2 wins in 3 games give about 66.67, where integer division of 2 by 3 would give 0.
  WinRate = TotalGames >= 1
                ? static_cast<float>(TotalWins) * 100.0f / static_cast<float>(TotalGames)
                : 0.0f;
  TotalScore = total("TotalScore");
  // Integer division drops the fraction: a total of 1000 over 3 games averages 333.
  AverageScore = TotalGames >= 1 ? TotalScore / TotalGames : 0;
  HighestScore = total("HighestScore");
  TotalStars = total("TotalStars");
  TotalTileDestroyed = total("TotalTileDestroyed");
  TotalPerfects = total("TotalPerfects");
  TotalGreats = total("TotalGreats");
  // Both rates are shares of destroyed tiles, not of games: 50 Perfects and 30 Greats among 80
  // tiles give 62.5 and 37.5.
  PerfectRate = TotalTileDestroyed >= 1 ? static_cast<float>(TotalPerfects) * 100.0f /
                                              static_cast<float>(TotalTileDestroyed)
                                        : 0.0f;
  GreatRate = TotalTileDestroyed >= 1 ? static_cast<float>(TotalGreats) * 100.0f /
                                            static_cast<float>(TotalTileDestroyed)
                                      : 0.0f;
  SetProfileData();
}

// Only copies fields to texts, so GetProfileData calls it last, once every field belongs to the
// same difficulty.
void UserDataManager::SetProfileData() {
  SetText(TotalGamesText, std::to_string(TotalGames));
  SetText(TotalWinsText, std::to_string(TotalWins));
  SetText(WinRateText, Percent(WinRate));
  SetText(TotalScoreText, std::to_string(TotalScore));
  SetText(AverageScoreText, std::to_string(AverageScore));
  SetText(HighestScoreText, std::to_string(HighestScore));
  SetText(TotalStarsText, std::to_string(TotalStars));
  SetText(TotalTileDestroyedText, std::to_string(TotalTileDestroyed));
  SetText(TotalPerfectsText, std::to_string(TotalPerfects));
  SetText(TotalGreatsText, std::to_string(TotalGreats));
  SetText(PerfectRateText, Percent(PerfectRate));
  SetText(GreatRateText, Percent(GreatRate));
}

// Returns a reference so that assigning to the result fills the member itself. Any name other than
// "Medium" or "Hard" selects the Easy snapshot.
std::optional<LeaderboardRead>& UserDataManager::SnapshotOf(const std::string& Difficulty) {
  if (Difficulty == "Medium") return mediumsnapshot;
  if (Difficulty == "Hard") return hardsnapshot;
  return easysnapshot;
}

// Uses loginScript without a test, so it may be called only after UpdateLeatherBoard has checked
// it. The rows and the stored snapshot are left alone.
void UserDataManager::ShowLeatherBoardError() {
  SetShown(loginScript->loadingPannel, false);
  SetShown(loginScript->errorPannel, true);
}

// Shows one difficulty's board, reading it from the cloud if refresh is set or no snapshot is held
// yet. Difficulty is taken by value so that the coroutine owns its copy while it is suspended; a
// reference could dangle once the click handler has returned.
Task<> UserDataManager::UpdateLeatherBoard(std::string Difficulty, Button* button, bool refresh) {
  // The leaderboard needs an account: a player without one is told so.
  if (!loginScript || !loginScript->currentUser) {
    SetShown(PleaseLoginPannel, true);
    co_return;
  }
  // Every way out from here on has to hide this panel again: the failures do it in
  // ShowLeatherBoardError, success at the end.
  SetShown(loginScript->loadingPannel, true);
  std::vector<PlayerData> LeatherBoard;
  // The same key orders the database read and later picks the score out of each row, so the two
  // cannot disagree.
  const std::string scoreKey = progress::PerDifficulty("TotalScore", Difficulty);
  // Refers to the member, not to a copy, so the assignment after the read is what later tab clicks
  // find.
  std::optional<LeaderboardRead>& snapshot = SnapshotOf(Difficulty);

  if (refresh || !snapshot) {
    // Checked only when a read is needed; a held snapshot can be shown without a database
    // reference.
    if (!loginScript->databaseReference) {
      ShowLeatherBoardError();
      co_return;
    }
    // The best players, lowest score first, and the own place among everyone: the page the
    // board shows, read without taking every player over the network.
    const std::optional<AuthUser>& user = loginScript->currentUser;
    // Copied out before the wait, so the request does not depend on currentUser staying the same.
    // A guest is looked up by device, an account by user id.
    const std::string ownId = user->isAnonymous ? loginScript->deviceID : user->userId;
    Future<LeaderboardRead> read = loginScript->databaseReference.Child(progress::UsersRoot)
                                       .LeaderboardAsync(scoreKey, LeaderboardRows, ownId);
    Future<void> timeout = engine().Timers().Delay(LeatherBoardTimeoutMs);
    // The result is the position of the future that finished first: 0 for the read, 1 for the
    // timeout. Testing it before read.Get() matters, since after a timeout the read has no result
    // yet.
    Result<int> first = co_await WhenAny(read, timeout);
    // A read that loses the race is left running; its late answer is never looked at.
    if (first.Value() != 0 || read.Get().Failed()) {
      ShowLeatherBoardError();
      co_return;
    }
    // Assigned only after success, so a failed refresh keeps the previous snapshot.
    snapshot = read.Get().Value();
  }

  // Rows in the database's order. Every player writes their own node, so a malformed one
  // (no name, no whole score for this difficulty) is left out rather than failing the board.
  for (const DataSnapshot& player : snapshot->top.Children())
    if (std::optional<int32_t> value = LeaderboardScore(player, scoreKey))
      LeatherBoard.emplace_back(player.Key(), player.Child(progress::UserName).ValueText(), *value);
  // Highest first; equal scores come in the reverse of the delivered order.
  std::reverse(LeatherBoard.begin(), LeatherBoard.end());

  // Runs to the longer of the two lists, which may differ in length, so each is checked again
  // before it is indexed. With 3 players and 10 rows, rows 0 to 2 are filled and rows 3 to 9
  // emptied.
  for (size_t i = 0; i < LeatherboardUsernameText.size() || i < LeatherboardScoreText.size(); ++i) {
    // Rows past the last player are cleared, so another board's names never stay behind.
    bool filled = i < LeatherBoard.size();
    if (i < LeatherboardUsernameText.size())
      SetText(LeatherboardUsernameText[i], filled ? LeatherBoard[i].userName : "");
    if (i < LeatherboardScoreText.size())
      SetText(LeatherboardScoreText[i], filled ? std::to_string(LeatherBoard[i].score) : "");
    // A medal only beside a player who holds that place.
    if (i < LeatherboardUsernameText.size() && LeatherboardUsernameText[i])
      if (Transform* row = LeatherboardUsernameText[i]->transform().Parent())
        for (Transform* part : row->Children())
          if (part->gameObject->name == "Medal") SetShown(part->gameObject, filled);
  }

  // The own row: a guest's node is named by the device, an e-mail account's by its user id;
  // the read found it and its place among every listed player.
  const std::optional<AuthUser>& user = loginScript->currentUser;
  // Compared with the present user again because a held snapshot may have been read under another
  // account, whose row must not be shown as this player's.
  if (user && snapshot->own &&
      snapshot->own->Key() == (user->isAnonymous ? loginScript->deviceID : user->userId))
    if (std::optional<int32_t> value = LeaderboardScore(*snapshot->own, scoreKey)) {
      // The rank comes from the read, not from the rows above, so a player outside the top ten
      // still gets one.
      SetText(LeatherboardRankText, std::to_string(snapshot->ownRank));
      SetText(LeatherboardUserNameText, snapshot->own->Child(progress::UserName).ValueText());
      SetText(LeatherboardUserScoreText, std::to_string(*value));
    }

  // All three tabs take the shown tab's hue; the shown one is the more transparent.
  if (Image* shown = ImageOf(button)) {
    // Copied before the loop and given its own alpha after it, for the same reason as in
    // GetProfileData.
    Color c = shown->color;
    for (Button* tab : {EasyLeatherBoardButton, MediumLeatherBoardButton, HardLeatherBoardButton})
      if (Image* i = ImageOf(tab)) i->color = {c.r, c.g, c.b, 0.5f};
    shown->color = {c.r, c.g, c.b, 0.25f};
    MarkSelected(shown, {EasyLeatherBoardButton, MediumLeatherBoardButton, HardLeatherBoardButton});
  }
  // Reached only once the rows and tabs are set, so the board appears already filled.
  SetShown(loginScript->loadingPannel, false);
  SetShown(LeatherBoardPannel, true);
}

// Passing refresh as true makes each task read the cloud even if a snapshot is held. None is
// awaited here, and each stores its result in its own difficulty's member.
void UserDataManager::RefreshLeaderboard() {
  StartTask(UpdateLeatherBoard("Hard", HardLeatherBoardButton, true));
  StartTask(UpdateLeatherBoard("Medium", MediumLeatherBoardButton, true));
  StartTask(UpdateLeatherBoard("Easy", EasyLeatherBoardButton, true));
}

// Hides the panel only; the snapshots stay, so reopening the board can reuse them.
void UserDataManager::HideLeatherBoard() {
  SetShown(LeatherBoardPannel, false);
}

void UserDataManager::HidePleasePannel() {
  SetShown(PleaseLoginPannel, false);
}

}  // namespace tf
