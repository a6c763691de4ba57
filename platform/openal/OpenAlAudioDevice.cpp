#include "platform/openal/OpenAlAudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace tf {

struct OpenAlAudioDevice::Clip {
  std::string path;
  // Set by the loader thread before `ready`; 0: the file could not be read (a silent voice).
  ALuint buffer = 0;
  std::atomic<bool> ready{false};
  float length = 0;  // from the file's header, known when the clip is made
  // Needs the context to be current, so the last share of a clip has to go before the device
  // destroys its context.
  ~Clip() {
    if (buffer) alDeleteBuffers(1, &buffer);
  }
};

class OpenAlAudioDevice::Voice final : public AudioVoice {
 public:
  Voice(OpenAlAudioDevice& device, std::shared_ptr<Clip> clip)
      : device_(&device), clip_(std::move(clip)), length_(clip_->length) {
    alGetError();
    alGenSources(1, &source_);
    if (alGetError() != AL_NO_ERROR) source_ = 0;
    // A file whose header cannot be read will not decode either: silent from the start.
    if (clip_->length <= 0) silent_ = attached_ = true;
    Attach();
  }
  // Takes the clip's buffer once the loader thread has decoded it, and starts what was asked
  // for meanwhile. Until then the voice keeps its state itself: playing means "to be played".
  bool Attach() {
    if (attached_ || !clip_ || !clip_->ready.load(std::memory_order_acquire)) return attached_;
    attached_ = true;
    if (!source_ || !clip_->buffer) {
      silent_ = true;  // nothing to play: as a clip of no length that ends at once
      wanted_ = false;
      pending_ = 0;
      return true;
    }
    alSourcei(source_, AL_BUFFER, static_cast<ALint>(clip_->buffer));
    if (wanted_) {
      wanted_ = false;
      Play();
    }
    return true;
  }
  ~Voice() override {
    if (!device_) return;
    Release();
    device_->Forget(this);
  }
  // The device goes first (at exit): its context and sources end with it.
  void Detach() {
    Release();
    device_ = nullptr;
  }

  void Play() override {
    if (!source_ || silent_) return;
    if (!Attach()) {
      wanted_ = true;
      return;
    }
    device_->Rewatch(source_, pitch_);
    ALint state = State();
    if (state == AL_PLAYING) return;
    alSourcePlay(source_);
    // A stopped source starts from its beginning; a time set while stopped applies now.
    if (state != AL_PAUSED && pending_ > 0) alSourcef(source_, AL_SEC_OFFSET, pending_);
    pending_ = 0;
  }
  void Pause() override {
    if (!Attach()) {
      wanted_ = false;
      return;
    }
    if (source_) device_->Rewatch(source_, pitch_);
    if (source_ && State() == AL_PLAYING) alSourcePause(source_);
  }
  void Stop() override {
    if (!Attach()) {
      wanted_ = false;
      pending_ = 0;
      return;
    }
    if (source_) device_->Rewatch(source_, pitch_);
    if (source_) alSourceStop(source_);
    pending_ = 0;
  }
  bool IsPlaying() const override {
    if (!source_) return false;
    if (!attached_) return wanted_;
    return source_ && !silent_ && State() == AL_PLAYING;
  }
  float Time() const override {
    if (!source_ || !attached_) return pending_;
    ALint state = State();
    if (state != AL_PLAYING && state != AL_PAUSED) return pending_;
    ALfloat seconds = 0;
    alGetSourcef(source_, AL_SEC_OFFSET, &seconds);
    return seconds;
  }
  double HeardTime() const override {
    if (!source_ || !attached_ || !device_ || !device_->getSourcedv_) return Time();
    ALint state = State();
    if (state != AL_PLAYING && state != AL_PAUSED) return pending_;
    // Offset and latency in one reading (AL_SOFT_source_latency): the offset is where the
    // mixer is, the latency how long until that is heard.
    if (state == AL_PLAYING) {
      if (auto heard = device_->WatchedHeard(source_)) return *heard;
    }
    ALdouble values[2] = {0, 0};
    device_->getSourcedv_(source_, AL_SEC_OFFSET_LATENCY_SOFT, values);
    return values[0] - values[1];
  }
  void SetTime(float seconds) override {
    float length = length_;
    // An offset at or past the end is refused by OpenAL; the last moment of the clip is not.
    seconds = std::clamp(seconds, 0.0f, std::max(0.0f, length - 1e-3f));
    if (silent_) return;
    ALint state = source_ && Attach() ? State() : AL_STOPPED;
    if (state == AL_PLAYING || state == AL_PAUSED) {
      device_->Rewatch(source_, pitch_);
      alSourcef(source_, AL_SEC_OFFSET, seconds);
    } else
      pending_ = seconds;
  }
  void SetPitch(float pitch) override {
    pitch_ = std::max(pitch, 0.0f);
    if (source_) device_->Rewatch(source_, pitch_);
    if (source_) alSourcef(source_, AL_PITCH, pitch_);
  }
  void SetVolume(float volume) override {
    if (source_) alSourcef(source_, AL_GAIN, std::max(volume, 0.0f));
  }
  void SetLoop(bool loop) override {
    if (source_) alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  }
  float Length() const override { return length_; }

 private:
  ALint State() const {
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state;
  }
  void Release() {
    if (source_ && device_) device_->Unwatch(source_);
    if (source_) {
      alSourceStop(source_);
      alSourcei(source_, AL_BUFFER, 0);
      alDeleteSources(1, &source_);
      source_ = 0;
    }
    clip_.reset();
  }

  OpenAlAudioDevice* device_;
  std::shared_ptr<Clip> clip_;
  float length_;
  ALuint source_ = 0;
  float pending_ = 0;  // the time to start from when a stopped voice plays
  float pitch_ = 1;
  bool attached_ = false;  // the clip's buffer is on the source
  bool wanted_ = false;    // played before the clip was ready
  bool silent_ = false;    // the clip could not be read
};

// A long clip's voice: its source plays from the stream's buffer queue.
class OpenAlAudioDevice::StreamedVoice final : public AudioVoice {
 public:
  StreamedVoice(OpenAlAudioDevice& device, std::shared_ptr<MusicStream> stream)
      : device_(&device), stream_(std::move(stream)), length_(stream_->Length()) {}
  ~StreamedVoice() override {
    if (!device_) return;
    Release();
    device_->Forget(this);
  }
  void Detach() {
    Release();
    device_ = nullptr;
  }

  void Play() override {
    if (!stream_) return;
    Rewatch();
    if (stream_->Play()) device_->WakeFeeder();
  }
  void Pause() override {
    if (!stream_) return;
    Rewatch();
    stream_->Pause();
  }
  void Stop() override {
    if (!stream_) return;
    Rewatch();
    if (stream_->Stop()) device_->WakeFeeder();
  }
  void Prefill() override {
    if (stream_ && stream_->Prefill()) device_->WakeFeeder();
  }
  bool IsPlaying() const override { return stream_ && stream_->IsPlaying(); }
  float Time() const override { return stream_ ? static_cast<float>(stream_->Time()) : 0; }
  double HeardTime() const override {
    if (!stream_) return 0;
    if (stream_->IsPlaying())
      if (auto heard = device_->WatchedHeard(stream_->Source())) return *heard;
    double position = 0, latency = 0;
    stream_->Heard(device_->SourceLatencyReader(), position, latency);
    return position - latency;
  }
  void SetTime(float seconds) override {
    if (!stream_) return;
    Rewatch();
    if (stream_->Seek(seconds)) device_->WakeFeeder();
  }
  void SetPitch(float pitch) override {
    pitch_ = std::max(pitch, 0.0f);
    if (!stream_) return;
    Rewatch();
    alSourcef(stream_->Source(), AL_PITCH, pitch_);
  }
  void SetVolume(float volume) override {
    if (stream_) alSourcef(stream_->Source(), AL_GAIN, std::max(volume, 0.0f));
  }
  void SetLoop(bool loop) override {
    if (stream_) stream_->SetLoop(loop);
  }
  float Length() const override { return static_cast<float>(length_); }

 private:
  void Rewatch() { device_->Rewatch(stream_->Source(), pitch_, stream_.get()); }
  void Release() {
    if (!stream_) return;
    device_->Unwatch(stream_->Source());
    stream_.reset();  // the feeder may hold it a moment longer; the source goes with it
  }

  OpenAlAudioDevice* device_;
  std::shared_ptr<MusicStream> stream_;
  double length_;
  float pitch_ = 1;
};

void OpenAlAudioDevice::Rewatch(unsigned source, float pitch, MusicStream* stream) {
  if (!getSourcedv_) return;
  std::lock_guard lock(watchMutex_);
  watched_[source] = Watch{MixedBlockWatch(pitch), stream};
  if (!watcher_.joinable()) watcher_ = std::thread([this] { WatchLoop(); });
}

void OpenAlAudioDevice::Unwatch(unsigned source) {
  std::lock_guard lock(watchMutex_);
  watched_.erase(source);
}

namespace {
double Seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
}  // namespace

std::optional<double> OpenAlAudioDevice::WatchedHeard(unsigned source) const {
  std::lock_guard lock(watchMutex_);
  auto it = watched_.find(source);
  if (it == watched_.end()) return std::nullopt;
  return it->second.blocks.Heard(Seconds(Clock::now()));
}

void OpenAlAudioDevice::WatchLoop() {
  std::unique_lock lock(watchMutex_);
  while (!stopWatching_) {
    for (auto& [source, w] : watched_) {
      ALdouble values[2] = {0, 0};
      if (w.stream)
        w.stream->Heard(getSourcedv_, values[0], values[1]);
      else
        getSourcedv_(source, AL_SEC_OFFSET_LATENCY_SOFT, values);
      // The moment after the reading: a block seen is never placed before it was mixed.
      w.blocks.Poll(Seconds(Clock::now()), values[0], values[1]);
    }
    watchWake_.wait_for(lock, std::chrono::milliseconds(1));
  }
}

std::unique_ptr<OpenAlAudioDevice> OpenAlAudioDevice::Open(std::string* why) {
  ALCdevice* device = alcOpenDevice(nullptr);
  if (!device) {
    if (why) *why = "no sound output device can be opened";
    return nullptr;
  }
  ALCcontext* context = alcCreateContext(device, nullptr);
  // The context becomes current for the process; the al calls in voices and clips rely on that, as
  // they name no context. On failure the context goes before its device.
  if (!context || !alcMakeContextCurrent(context)) {
    if (context) alcDestroyContext(context);
    alcCloseDevice(device);
    if (why) *why = "the sound output device refused a context";
    return nullptr;
  }
  const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
  return std::unique_ptr<OpenAlAudioDevice>(
      new OpenAlAudioDevice(device, context, name ? name : "OpenAL"));
}

OpenAlAudioDevice::OpenAlAudioDevice(ALCdevice* device, ALCcontext* context, std::string name)
    : device_(device), context_(context), name_(std::move(name)) {
  if (alIsExtensionPresent("AL_SOFT_source_latency"))
    getSourcedv_ = reinterpret_cast<GetSourcedv>(alGetProcAddress("alGetSourcedvSOFT"));
}

OpenAlAudioDevice::~OpenAlAudioDevice() {
  {
    std::lock_guard lock(loadMutex_);
    stopLoading_ = true;
    loads_.clear();
  }
  loadWake_.notify_all();
  if (loader_.joinable()) loader_.join();
  {
    std::lock_guard lock(feedMutex_);
    stopFeeding_ = true;
  }
  feedWake_.notify_all();
  if (feeder_.joinable()) feeder_.join();
  {
    std::lock_guard lock(watchMutex_);
    stopWatching_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  for (Voice* v : std::set<Voice*>(voices_)) v->Detach();
  voices_.clear();
  for (StreamedVoice* v : std::set<StreamedVoice*>(streamed_)) v->Detach();
  streamed_.clear();
  streams_.clear();
  clips_.clear();
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context_);
  alcCloseDevice(device_);
}

std::shared_ptr<OpenAlAudioDevice::Clip> OpenAlAudioDevice::Load(const std::string& path) {
  if (auto it = clips_.find(path); it != clips_.end())
    if (auto clip = it->second.lock()) return clip;
  auto clip = std::make_shared<Clip>();
  clip->path = path;
  clips_[path] = clip;
  // Only the header here (the length); the decoding happens on the loader thread.
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
    if (info.samplerate > 0 && info.frames > 0)
      clip->length = static_cast<float>(static_cast<double>(info.frames) / info.samplerate);
    sf_close(file);
  }
  {
    std::lock_guard lock(loadMutex_);
    loads_.push_back(clip);
    if (!loader_.joinable()) loader_ = std::thread([this] { LoadLoop(); });
  }
  loadWake_.notify_one();
  return clip;
}

void OpenAlAudioDevice::LoadLoop() {
  std::unique_lock lock(loadMutex_);
  for (;;) {
    loadWake_.wait(lock, [&] { return stopLoading_ || !loads_.empty(); });
    if (stopLoading_) return;
    // A clip whose voices are all gone (its scene was left) is not decoded at all.
    std::shared_ptr<Clip> clip = loads_.front().lock();
    loads_.pop_front();
    if (!clip) continue;
    lock.unlock();
    Decode(*clip);
    clip->ready.store(true, std::memory_order_release);
    clip.reset();  // the last holder may be this thread: the buffer goes here then
    lock.lock();
  }
}

void OpenAlAudioDevice::Decode(Clip& clip) {
  const std::string& path = clip.path;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return;
  if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0) {
    sf_close(file);
    return;
  }
  std::vector<short> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_count_t frames = sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  if (frames <= 0) return;
  // OpenAL takes mono or stereo; more channels keep their first two.
  int channels = info.channels;
  if (channels > 2) {
    std::vector<short> stereo(static_cast<size_t>(frames) * 2);
    for (sf_count_t f = 0; f < frames; ++f) {
      stereo[static_cast<size_t>(f) * 2] = samples[static_cast<size_t>(f * channels)];
      stereo[static_cast<size_t>(f) * 2 + 1] = samples[static_cast<size_t>(f * channels + 1)];
    }
    samples.swap(stereo);
    channels = 2;
  }
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  if (!buffer) return;
  alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
               static_cast<ALsizei>(static_cast<size_t>(frames) * static_cast<size_t>(channels) *
                                    sizeof(short)),
               info.samplerate);
  ALint size = 0;
  alGetBufferi(buffer, AL_SIZE, &size);
  if (size <= 0) {
    alDeleteBuffers(1, &buffer);
    return;
  }
  clip.buffer = buffer;
}

void OpenAlAudioDevice::FeedLoop() {
  std::unique_lock lock(feedMutex_);
  while (!stopFeeding_) {
    std::vector<std::shared_ptr<MusicStream>> streams;
    std::erase_if(streams_, [&](const std::weak_ptr<MusicStream>& w) {
      auto s = w.lock();
      if (!s) return true;
      streams.push_back(std::move(s));
      return false;
    });
    lock.unlock();
    for (auto& s : streams) s->Feed();
    // A stream whose voice went is freed here, outside the lock (its source with it).
    streams.clear();
    lock.lock();
    // A buffer lasts 93 ms (72 at pitch 1.3); four of them are queued.
    feedWake_.wait_for(lock, std::chrono::milliseconds(10),
                       [&] { return stopFeeding_ || feedAsked_; });
    feedAsked_ = false;
  }
}

std::unique_ptr<AudioVoice> OpenAlAudioDevice::CreateVoice(const std::string& clipPath) {
  // Long clips stream; only the header is read here.
  SF_INFO info{};
  if (SNDFILE* file = sf_open(clipPath.c_str(), SFM_READ, &info)) {
    sf_close(file);
    ALuint source = 0;
    if (info.samplerate > 0 && info.channels > 0 &&
        static_cast<double>(info.frames) >= kStreamSeconds * info.samplerate) {
      alGetError();
      alGenSources(1, &source);
      if (alGetError() != AL_NO_ERROR) source = 0;
    }
    if (source) {
      auto stream = std::make_shared<MusicStream>(clipPath, info.frames, info.samplerate,
                                                  info.channels, source);
      {
        std::lock_guard lock(feedMutex_);
        streams_.push_back(stream);
        if (!feeder_.joinable()) feeder_ = std::thread([this] { FeedLoop(); });
      }
      auto voice = std::make_unique<StreamedVoice>(*this, std::move(stream));
      streamed_.insert(voice.get());
      return voice;
    }
  }
  auto voice = std::make_unique<Voice>(*this, Load(clipPath));
  voices_.insert(voice.get());
  return voice;
}

void OpenAlAudioDevice::Update(double) {
  // OpenAL mixes on its own thread. Voices whose clips the loader has finished take them now
  // (and start if they were played meanwhile); clips no voice holds any more leave the cache.
  for (Voice* v : voices_) v->Attach();
  std::erase_if(clips_, [](const auto& entry) { return entry.second.expired(); });
}

}  // namespace tf
