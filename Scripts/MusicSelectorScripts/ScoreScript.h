#pragma once
#include <optional>
#include <string>

#include "platform/scene/ComponentRegistry.h"
#include "platform/services/AuthService.h"
#include "platform/services/CloudDatabase.h"

namespace tf {

class Text;

// The song scene's score keeper: running score and stars, the judgement counters the tiles
// feed, the end-of-game statistics, and the per-game upload of the results.
class ScoreScript : public Component {
 public:
  static void Reflect(TypeBuilder<ScoreScript>& t);
  void Start() override;

  void UpdateScore(int Score);
  void FinalizeScore();

  AuthService* auth = nullptr;
  std::optional<AuthUser> currentUser;
  DatabaseReference databaseReference;
  std::string deviceID;
  Text* ScoreText = nullptr;
  Text* FinalScoreText = nullptr;
  Text* HighestScoreText = nullptr;
  Text* FinalHighestScoreText = nullptr;
  Text* StarText = nullptr;
  Text* FinalStarText = nullptr;
  int totalScore = 0;
  int Star = 0;
  int HighestScorei = 0;
  int CurrentSceneIndex = 0;
  int PerfectCount = 0;
  int GreatCount = 0;
  int TileDestroyedCount = 0;
  std::string Difficulty;

 private:
  void ShowFinalScore();
  Task<> InitializeBackend();
  Task<> Sync();
  Task<Result<void>> SyncData(std::string Id);
  void SyncProfileData(std::map<std::string, Json>& userData);
};

}  // namespace tf
