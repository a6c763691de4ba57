#pragma once
#include <optional>
#include <vector>

#include "Scripts/TimingScripts/HitTimeline.h"
#include "platform/scene/ComponentRegistry.h"

namespace tf {

class Image;
class Text;

// The timing part of the results: a graph of the game (each hit's early or late over the song,
// failures as red lines), the average and the spread of the hits, and, when the hits lean one
// way by enough, the audio offset that would centre them with a button that sets it. The graph's
// own object holds the plot; its points are made when the results are shown.
class TimingResults : public Component {
 public:
  static void Reflect(TypeBuilder<TimingResults>& t);
  void Start() override;

  // Fills the graph and the texts from the game's hits (a game the autoplay had a hand in
  // proposes nothing: its timing is not the player's).
  void Show(const HitTimeline& hits, bool autoplayed);
  // Sets the proposed offset (the button).
  void SetOffset();

  // The error at the graph's top (late) and bottom (early); a hit further off stands at the edge.
  float RangeMs = 150;
  // The plot's inset from the graph's edges, in canvas pixels.
  float Inset = 24;
  GameObject* PerfectZone = nullptr;
  // A line across the plot at the hits' average.
  GameObject* MeanLine = nullptr;
  Text* MeanText = nullptr;
  Text* SpreadText = nullptr;
  Text* PromptText = nullptr;
  GameObject* SetOffsetButton = nullptr;

 private:
  Image* PointAt(size_t index);

  float songSeconds_ = 0;  // the last tile's time: the graph's width
  std::optional<int> proposed_;
  std::vector<GameObject*> points_;
};

}  // namespace tf
