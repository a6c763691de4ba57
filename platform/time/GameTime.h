#pragma once

namespace tf {

// The two clocks. Game time is frame time times the global time scale (0 stops it); real time
// is unscaled, in milliseconds, for races against a timer. Both advance only in Advance(), so
// tests step them exactly.
class GameTime {
 public:
  float TimeScale() const { return timeScale_; }
  void SetTimeScale(float scale) {
    if (scale != 0) lastRunningScale_ = scale;
    timeScale_ = scale;
  }
  // The scale that was in force before the game was paused with scale 0.
  void ResumeTimeScale() { timeScale_ = lastRunningScale_; }

  float DeltaTime() const { return deltaTime_; }
  float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
  double Time() const { return time_; }
  double RealTimeMs() const { return realTimeMs_; }
  long long FrameCount() const { return frames_; }

  void Advance(double seconds) {
    unscaledDeltaTime_ = static_cast<float>(seconds);
    deltaTime_ = static_cast<float>(seconds * timeScale_);
    time_ += seconds * timeScale_;
    realTimeMs_ += seconds * 1000.0;
    ++frames_;
  }

 private:
  float timeScale_ = 1;
  float lastRunningScale_ = 1;
  float deltaTime_ = 0;
  float unscaledDeltaTime_ = 0;
  double time_ = 0;
  double realTimeMs_ = 0;
  long long frames_ = 0;
};

}  // namespace tf
