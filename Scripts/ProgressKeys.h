#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <string>

// The progress record: every key of LocalStore that holds player progress, its default, and
// how family keys are formed. The cloud node of a player uses the same names.
namespace tf::progress {

inline constexpr const char* IsLoggedIn = "IsLoggedIn";
inline constexpr const char* UserName = "UserName";
inline constexpr const char* Level = "Level";
inline constexpr const char* TotalExp = "TotalExp";
inline constexpr const char* RequiredExp = "RequiredExp";
inline constexpr const char* TotalCoins = "TotalCoins";
inline constexpr const char* TotalDiamonds = "TotalDiamonds";
inline constexpr const char* LastLoginDate = "LastLoginDate";
inline constexpr const char* Streak = "Streak";

// Every number reads with 0 when missing, except these two.
inline constexpr int DefaultLevel = 1;
inline constexpr int DefaultRequiredExp = 2000;

// Families: a prefix followed by a decimal index without sign or leading zeros, or by the
// difficulty text.
inline std::string IsUnlocked(int listIndex) {
  return "IsUnlocked" + std::to_string(listIndex);
}
inline std::string HighestScore(int songIndex) {
  return "HighestScore" + std::to_string(songIndex);
}
inline std::string HighestStar(int songIndex) {
  return "HighestStar" + std::to_string(songIndex);
}

// The eight per-difficulty names; key = name + difficulty ("TotalScoreEasy").
inline constexpr std::array<const char*, 8> PerDifficultyNames = {
    "TotalGames",         "TotalWins",  "TotalScore",    "HighestScore",
    "TotalTileDestroyed", "TotalStars", "TotalPerfects", "TotalGreats"};
inline std::string PerDifficulty(const std::string& name, const std::string& difficulty) {
  return name + difficulty;
}

inline constexpr std::array<const char*, 3> Difficulties = {"Easy", "Medium", "Hard"};

// A song's difficulty by its index modulo 3: 1 "Easy", 2 "Medium", 0 "Hard".
inline std::string DifficultyOf(int songIndex) {
  int r = songIndex % 3;
  return r == 2 ? "Medium" : r == 0 ? "Hard" : "Easy";
}
// The same remainder picks the star divisor (and the score-bar maximum).
inline int StarDivisorOf(int songIndex) {
  int r = songIndex % 3;
  return r == 1 ? 400 : r == 2 ? 600 : 800;
}

// The player's node under "Users": the device identifier for a guest, the user id otherwise.
inline constexpr const char* UsersRoot = "Users";

// Numbers of the record are 32-bit: sums that would pass the limits stop at them.
inline int32_t Saturated(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace tf::progress
