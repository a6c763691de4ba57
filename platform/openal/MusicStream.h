#pragma once
#include <sndfile.h>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tf {

// One long clip (music, a preview) played from an OpenAL buffer queue: a few short buffers
// (kBuffers x kBufferFrames, about 370 ms at 44.1 kHz) that the device's feeder thread decodes
// from the file with libsndfile as the source uses them up, so that a clip costs the same
// memory whatever its length, and nothing at all until it is first played, moved or prefilled.
//
// The main thread commands (play, pause, stop, seek, loop) and reads the position; the feeder
// thread owns the file and calls Feed. Every OpenAL call on the source and the queue's
// bookkeeping happen under one mutex, so the position (the queued buffers' starts plus the
// source's offset into the queue) is never read between an unqueue and its accounting.
class MusicStream {
 public:
  static constexpr int kBuffers = 4;
  static constexpr int kBufferFrames = 4096;

  // `frames`, `rate` and `channels` from the file's header; the stream owns `source`.
  MusicStream(std::string path, std::int64_t frames, int rate, int channels, unsigned source);
  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Main thread. A stopped stream plays from the time set last (0 after a stop or the end); a
  // paused one resumes. Each returns true when the feeder has work to do now.
  bool Play();
  void Pause();
  bool Stop();
  bool Seek(double seconds);
  void SetLoop(bool loop);
  // A stopped stream opens its file and decodes its first buffers ahead of a play (a scene's
  // music at load), so that the play does not wait for the file; a stop releases them again.
  bool Prefill();
  bool IsPlaying();
  double Time();
  // The playback position with the output's latency, in one reading of the source; without
  // `getSourcedv` (no AL_SOFT_source_latency) the latency is 0.
  using GetSourcedv = void (*)(unsigned source, int param, double* values);
  void Heard(GetSourcedv getSourcedv, double& position, double& latency);

  // Feeder thread: unqueues what the source has played, decodes and queues what it needs,
  // starts the source once it has something to play (also after an underrun), notices the
  // end. Opens the file on first need and closes it when the stream is stopped.
  void Feed();

  double Length() const { return static_cast<double>(frames_) / rate_; }
  unsigned Source() const { return source_; }

 private:
  enum class State { Stopped, Paused, Playing };
  struct Queued {
    std::int64_t start;  // the file frame of the buffer's first sample
    std::int64_t frames;
    unsigned buffer;
  };
  // All under mutex_.
  void Reset(std::int64_t frame);
  bool Ended();
  void Unqueue();
  double QueuePosition(double queueFrames) const;
  int SourceState() const;

  const std::string path_;
  const std::int64_t frames_;
  const int rate_;
  const int channels_;  // of the file; OpenAL gets at most two
  const unsigned source_;
  std::array<unsigned, kBuffers> buffers_{};

  std::mutex mutex_;
  State state_ = State::Stopped;
  bool loop_ = false;
  bool touched_ = false;  // played or moved since the last stop: the file is needed
  std::deque<Queued> queue_;
  std::vector<unsigned> free_;
  std::int64_t head_ = 0;         // the position when the queue is empty
  std::int64_t decode_ = 0;       // the next frame to decode
  bool seek_ = true;              // the file must be moved to decode_ first
  bool endQueued_ = false;        // the clip's last sample is queued (not looping)
  bool started_ = false;          // alSourcePlay was called on the current queue
  std::uint64_t generation_ = 0;  // bumped by every reset: decodes begun before it are dropped

  // Feeder thread only.
  SNDFILE* file_ = nullptr;
  std::vector<short> read_, samples_;
};

}  // namespace tf
