/*
 * Keeps the running score of one song scene and, when the game ends, folds it into the stored
 * statistics and uploads them. UpdateScore changes only fields and texts; FinalizeScore writes the
 * store, shows the results and starts Sync. The upload reads its values back from the store, so
 * the writes must come first. InitializeBackend runs as a task from Start, and until it has set
 * currentUser, Sync ends without sending anything.
 */
#include "Scripts/MusicSelectorScripts/ScoreScript.h"

#include "Scripts/GameController.h"
#include "Scripts/ProgressKeys.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/Widgets.h"

namespace tf {

// Only the three result texts are registered here; the running ones are looked up by object name
// in Start.
void ScoreScript::Reflect(TypeBuilder<ScoreScript>& t) {
  t.Field("FinalScoreText", &ScoreScript::FinalScoreText);
  t.Field("FinalHighestScoreText", &ScoreScript::FinalHighestScoreText);
  t.Field("FinalStarText", &ScoreScript::FinalStarText);
}

namespace {
// Passes a missing object on as null, which the users of these texts check before writing.
Text* TextOf(GameObject* o) {
  return o ? o->GetComponent<Text>() : nullptr;
}
}  // namespace

void ScoreScript::Start() {
  // Set before the backend task starts, since Sync uses it as the node name of an anonymous user.
  deviceID = Device().DeviceUniqueIdentifier();
  StartTask(InitializeBackend());
  CurrentSceneIndex = Scenes().ActiveSceneIndex();
  HighestScoreText = TextOf(Find("HighestScoreText"));
  ScoreText = TextOf(Find("ScoreText"));
  StarText = TextOf(Find("StarText"));
  Difficulty = progress::DifficultyOf(CurrentSceneIndex);
  HighestScorei = Store().GetInt(progress::HighestScore(CurrentSceneIndex), 0);
  if (HighestScoreText) HighestScoreText->text = "Highest Score: " + std::to_string(HighestScorei);
  if (ScoreText) ScoreText->text = "Score: 0";
  if (StarText) StarText->text = "0";
}

void ScoreScript::UpdateScore(int Score) {
  totalScore += Score;
  // Multiplying before the integer division keeps the fraction: with divisor 400, a score of 399
  // gives 1995 / 400 = 4 stars and 400 gives 5. The value is not capped, so 800 gives 10.
  Star = totalScore * 5 / progress::StarDivisorOf(CurrentSceneIndex);
  if (ScoreText) ScoreText->text = "Score:" + std::to_string(totalScore);
  if (StarText) StarText->text = std::to_string(Star);
}

// Meant to run once per game, because every call adds the score, stars and counters to the totals
// again.
void ScoreScript::FinalizeScore() {
  // An autoplayed game shows its results and keeps them nowhere: no totals, no best, no upload.
  const GameController* game = FindObjectOfType<GameController>();
  // A scene without a GameController counts as a normal game.
  if (game && game->Autoplayed) {
    ShowFinalScore();
    return;
  }
  LocalStore& store = Store();
  const int a = store.GetInt(progress::HighestStar(CurrentSceneIndex), 0);
  auto add = [&](const char* name, int value) {
    std::string key = progress::PerDifficulty(name, Difficulty);
    store.SetInt(key, store.GetInt(key, 0) + value);
  };
  add("TotalScore", totalScore);
  add("TotalStars", Star);
  add("TotalGames", 1);
  add("TotalTileDestroyed", TileDestroyedCount);
  add("TotalPerfects", PerfectCount);
  add("TotalGreats", GreatCount);
  std::string best = progress::PerDifficulty("HighestScore", Difficulty);
  // Two separate bests are kept: this one spans all songs of a difficulty, the next belongs to
  // this scene index alone. A tie leaves either unchanged.
  if (totalScore > store.GetInt(best, 0)) store.SetInt(best, totalScore);
  if (totalScore > HighestScorei) {
    store.SetInt(progress::HighestScore(CurrentSceneIndex), totalScore);
    // Updated before ShowFinalScore, so a new record already appears as the highest score.
    HighestScorei = totalScore;
  }
  if (Star > a) store.SetInt(progress::HighestStar(CurrentSceneIndex), Star);
  ShowFinalScore();
  // The upload builds its map from the store before this returns; its failures end in the log.
  StartTask(Sync());
}

void ScoreScript::ShowFinalScore() {
  if (FinalScoreText) FinalScoreText->text = "Your Score: " + std::to_string(totalScore);
  if (FinalStarText) FinalStarText->text = std::to_string(Star);
  if (FinalHighestScoreText)
    FinalHighestScoreText->text = "Highest Score: " + std::to_string(HighestScorei);
}

Task<> ScoreScript::InitializeBackend() {
  Result<DependencyStatus> status = co_await Auth().CheckAndFixDependenciesAsync();
  if (status.Failed()) {
    Log().Error("Service start-up failed: " + status.Error().message);
    co_return;
  }
  // Leaving here keeps currentUser empty, so the game plays on and stores its results locally
  // without an upload.
  if (status.Value() != DependencyStatus::Available) co_return;
  auth = &Auth();
  currentUser = auth->CurrentUser();
  databaseReference = Database().RootReference();
}

Task<> ScoreScript::Sync() {
  if (!currentUser) co_return;
  std::string Id = currentUser->isAnonymous ? deviceID : currentUser->userId;
  Result<void> outcome = co_await SyncData(Id);
  if (outcome.Failed()) Log().Error("Results upload failed: " + outcome.Error().message);
}

// Id is taken by value so that the coroutine owns it across the await.
Task<Result<void>> ScoreScript::SyncData(std::string Id) {
  // Holds eleven entries: eight per-difficulty values, the coins, and this scene's best score and
  // stars. They are totals rather than increments, so sending them twice gives the same record.
  std::map<std::string, Json> userData;
  SyncProfileData(userData);
  userData[progress::TotalCoins] = Store().GetInt(progress::TotalCoins, 0);
  userData[progress::HighestScore(CurrentSceneIndex)] =
      Store().GetInt(progress::HighestScore(CurrentSceneIndex), 0);
  userData[progress::HighestStar(CurrentSceneIndex)] =
      Store().GetInt(progress::HighestStar(CurrentSceneIndex), 0);
  Future<void> update =
      databaseReference.Child(progress::UsersRoot).Child(Id).UpdateChildrenAsync(userData);
  co_return co_await update;
}

void ScoreScript::SyncProfileData(std::map<std::string, Json>& userData) {
  // Covers TotalWins too, which FinalizeScore does not change; a missing key is sent as 0.
  for (const char* name : progress::PerDifficultyNames) {
    std::string key = progress::PerDifficulty(name, Difficulty);
    userData[key] = Store().GetInt(key, 0);
  }
}

}  // namespace tf
