"""The 68-child progress record that the load uploads, and the helpers that derive from it."""
import json

DIFFICULTIES = ["Easy", "Medium", "Hard"]
PER_DIFFICULTY = ["TotalGames", "TotalWins", "TotalScore", "HighestScore", "TotalTileDestroyed",
                  "TotalStars", "TotalPerfects", "TotalGreats"]
# The named fields come to 56; these 12 plausible per-difficulty counters pad it to 68.
PADDING = ["TotalGoods", "TotalMisses", "HighestCombo", "TotalPlaySeconds"]


def record(i: int) -> dict:
    """The record of player i (values vary with i, so nothing is constant-folded)."""
    r = {"UserName": f"Player {i}", "LastLoginDate": "2024-05-17T09:30:00Z",
         "Level": 10 + i % 50, "TotalExp": 12345 + i, "RequiredExp": 20000, "TotalCoins": 5000 + i,
         "TotalDiamonds": 120 + i % 7, "Streak": i % 30}
    for k in range(6):
        r[f"IsUnlocked{k}"] = k <= i % 6
    for k in range(1, 10):
        r[f"HighestScore{k}"] = 1000 * k + i
    for k in range(1, 10):
        r[f"HighestStar{k}"] = (k + i) % 4
    for d_i, d in enumerate(DIFFICULTIES):
        for n_i, name in enumerate(PER_DIFFICULTY + PADDING):
            r[f"{name}{d}"] = (i * 7919 + d_i * 131 + n_i * 17) % 1000000
    assert len(r) == 68, len(r)
    return r


# What a song's results change in the record (a game on Easy): the difficulty's counters, the
# song's best score, experience, coins and play time. The game still sends all 68 children.
AFTER_A_SONG = [f"{n}Easy" for n in PER_DIFFICULTY] + ["HighestScore1", "TotalExp", "TotalCoins",
                                                        "TotalPlaySecondsEasy"]
CHANGING = "__N__"  # replaced per request by a counter, so every upload changes these values


def template(i: int, mode: str) -> dict:
    """Player i's record with CHANGING in place of the numbers an upload changes: those of
    AFTER_A_SONG ("song") or every number ("all")."""
    r = record(i)
    for k, v in r.items():
        if isinstance(v, int) and not isinstance(v, bool) and (mode == "all" or k in AFTER_A_SONG):
            r[k] = CHANGING
    return r


def body(i: int, mode: str) -> str:
    """The template as the JSON text of a request body (CHANGING stands where a number goes)."""
    text = json.dumps(template(i, mode), separators=(",", ":"))
    return text.replace(f'"{CHANGING}"', CHANGING)
