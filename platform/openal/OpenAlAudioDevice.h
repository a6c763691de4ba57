#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/openal/MusicStream.h"
#include "platform/time/MixedBlockWatch.h"

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace tf {

// Audio on the default OpenAL output. Making a voice reads only the clip file's header (libsndfile:
// WAV, OGG, FLAC), so a scene loads without waiting for its music. Each voice is one OpenAL source
// (pitch, gain, looping, play / pause / stop, the playback time read and set, the heard time with
// the output's latency).
// - Clips longer than kStreamSeconds (music, previews) are streamed: a MusicStream per voice,
//   a few buffers that the device's feeder thread keeps decoded ahead of the source, so their
//   memory does not grow with their number or length.
// - Shorter clips (sound effects) are decoded whole into one buffer on the device's loader
//   thread, shared by the voices that play them and freed with the last of those; a voice
//   played before its clip is ready starts as soon as it is.
class OpenAlAudioDevice final : public AudioDevice {
 public:
  // The default output device, or none (with the reason in `why`) when the machine has no
  // sound output; the program then plays silently.
  static std::unique_ptr<OpenAlAudioDevice> Open(std::string* why);
  ~OpenAlAudioDevice() override;
  OpenAlAudioDevice(const OpenAlAudioDevice&) = delete;
  OpenAlAudioDevice& operator=(const OpenAlAudioDevice&) = delete;

  std::unique_ptr<AudioVoice> CreateVoice(const std::string& clipPath) override;
  void Update(double realSeconds) override;
  const std::string& DeviceName() const { return name_; }

  struct Clip;
  class Voice;
  class StreamedVoice;
  // Clips at least this long are streamed.
  static constexpr double kStreamSeconds = 5;
  // alGetSourcedvSOFT where the implementation has it (the heard position).
  using GetSourcedv = void (*)(unsigned source, int param, double* values);
  // The heard position of a playing source from the mixed blocks seen by the watcher thread,
  // which polls the sources every millisecond (MixedBlockWatch); none before a block has been
  // seen since the last command.
  std::optional<double> WatchedHeard(unsigned source) const;
  // After a command: forget the blocks seen. A streamed source's position is read from its
  // stream (the offset into its queue plus the buffers played before).
  void Rewatch(unsigned source, float pitch, MusicStream* stream = nullptr);
  void Unwatch(unsigned source);
  void Forget(Voice* voice) { voices_.erase(voice); }
  void Forget(StreamedVoice* voice) { streamed_.erase(voice); }
  GetSourcedv SourceLatencyReader() const { return getSourcedv_; }
  void WakeFeeder() {
    {
      std::lock_guard lock(feedMutex_);
      feedAsked_ = true;
    }
    feedWake_.notify_one();
  }

 private:
  OpenAlAudioDevice(ALCdevice* device, ALCcontext* context, std::string name);
  std::shared_ptr<Clip> Load(const std::string& path);
  void LoadLoop();
  static void Decode(Clip& clip);

  std::mutex loadMutex_;
  std::condition_variable loadWake_;
  std::deque<std::weak_ptr<Clip>> loads_;
  bool stopLoading_ = false;
  std::thread loader_;

  // The streams' feeder: every few milliseconds, or when a command needs it.
  void FeedLoop();
  std::mutex feedMutex_;
  std::condition_variable feedWake_;
  std::vector<std::weak_ptr<MusicStream>> streams_;
  bool stopFeeding_ = false;
  bool feedAsked_ = false;  // a command wants the streams fed now
  std::thread feeder_;
  std::set<StreamedVoice*> streamed_;

  ALCdevice* device_;
  ALCcontext* context_;
  std::string name_;
  std::map<std::string, std::weak_ptr<Clip>> clips_;
  std::set<Voice*> voices_;
  GetSourcedv getSourcedv_ = nullptr;

  using Clock = std::chrono::steady_clock;
  struct Watch {
    MixedBlockWatch blocks;
    MusicStream* stream = nullptr;
  };
  void WatchLoop();
  mutable std::mutex watchMutex_;
  std::condition_variable watchWake_;
  std::map<unsigned, Watch> watched_;
  bool stopWatching_ = false;
  std::thread watcher_;
};

}  // namespace tf
