#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tf::cloud {

// The players a leaderboard lists: a node under "Users" with a scalar "UserName" and a score
// child ("TotalScore" + difficulty) whose text is a signed 32-bit decimal integer, as the game
// reads them; other nodes are left out by the game, so they neither show nor count for a rank.
// The storages keep these entries in a table of their own, in the order of the ordered read,
// so that a page of the best and one player's rank need no pass over every node.

constexpr const char* kBoardScoreChildren[] = {"TotalScoreEasy", "TotalScoreMedium",
                                               "TotalScoreHard"};

// A leaderboard text past the text limit was written before there was one; it is left out, so
// that the answer grows with the players and not with what they write. `json` is the value's
// JSON text (quotes, escapes of up to 6 bytes).
bool FitsBoard(const std::string& json);
// `rank` is the tree rank (Tree.h) of the stored scalar, `json` its JSON text.
bool IsBoardName(int rank, const std::string& json);
// The score the game reads from the value: the number, or a text such as "+12" or "007".
std::optional<std::int32_t> BoardScore(int rank, const std::string& json);

// One listed player: the node key and the JSON texts of its name and score.
struct BoardRow {
  std::string key, nameJson, scoreJson;
};

// A page of a leaderboard: the best `limit` entries, best first (the reverse of the ordered
// read), and one player's entry with its place among all (1 = best), when it is listed.
struct BoardPage {
  std::vector<BoardRow> top;
  std::optional<BoardRow> own;
  std::int64_t ownRank = 0;
};

}  // namespace tf::cloud
