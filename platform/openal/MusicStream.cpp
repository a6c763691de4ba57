#include "platform/openal/MusicStream.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>

namespace tf {

MusicStream::MusicStream(std::string path, std::int64_t frames, int rate, int channels,
                         unsigned source)
    : path_(std::move(path)), frames_(frames), rate_(rate), channels_(channels), source_(source) {
  alGenBuffers(kBuffers, buffers_.data());
  for (unsigned b : buffers_)
    if (b) free_.push_back(b);
  // The queue loops by itself (the feeder decodes the start again after the end), never the
  // source: a looping source would play the few queued buffers over and over.
  alSourcei(source_, AL_LOOPING, AL_FALSE);
}

MusicStream::~MusicStream() {
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  ALuint source = source_;
  alDeleteSources(1, &source);
  for (unsigned b : buffers_)
    if (b) alDeleteBuffers(1, &b);
  if (file_) sf_close(file_);
}

int MusicStream::SourceState() const {
  ALint state = AL_INITIAL;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  return state;
}

void MusicStream::Reset(std::int64_t frame) {
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  // Back to AL_INITIAL: buffers queued on a stopped source count as processed at once.
  alSourceRewind(source_);
  for (const Queued& q : queue_) free_.push_back(q.buffer);
  queue_.clear();
  head_ = decode_ = frame;
  seek_ = true;
  endQueued_ = started_ = false;
  ++generation_;
}

void MusicStream::Unqueue() {
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  for (; processed > 0 && !queue_.empty(); --processed) {
    ALuint b = 0;
    alSourceUnqueueBuffers(source_, 1, &b);
    const Queued q = queue_.front();
    queue_.pop_front();
    free_.push_back(b);
    head_ = q.start + q.frames;
    if (head_ >= frames_) head_ = loop_ ? 0 : frames_;
  }
}

bool MusicStream::Ended() {
  // A source stops by itself only when it has played every queued buffer: the clip's end, or
  // an underrun (the feeder was late), after which it starts again from what is queued next.
  if (SourceState() != AL_STOPPED) {
    Unqueue();
    return false;
  }
  if (state_ == State::Playing && started_ && endQueued_) {
    state_ = State::Stopped;
    touched_ = false;
    Reset(0);
    return true;
  }
  Unqueue();
  alSourceRewind(source_);
  started_ = false;
  return false;
}

double MusicStream::QueuePosition(double offset) const {
  // The source's offset counts from the first buffer still queued; buffers are whole stretches
  // of the file (one never crosses the loop's end).
  for (const Queued& q : queue_) {
    if (offset < static_cast<double>(q.frames)) return static_cast<double>(q.start) + offset;
    offset -= static_cast<double>(q.frames);
  }
  const Queued& last = queue_.back();
  return static_cast<double>(last.start + last.frames);
}

bool MusicStream::Play() {
  std::lock_guard lock(mutex_);
  Ended();
  if (state_ == State::Playing) return false;
  state_ = State::Playing;
  touched_ = true;
  if (!queue_.empty() && SourceState() != AL_PLAYING) {
    alSourcePlay(source_);
    started_ = true;
  }
  return true;
}

void MusicStream::Pause() {
  std::lock_guard lock(mutex_);
  Ended();
  if (state_ != State::Playing) return;
  state_ = State::Paused;
  if (SourceState() == AL_PLAYING) alSourcePause(source_);
}

bool MusicStream::Stop() {
  std::lock_guard lock(mutex_);
  state_ = State::Stopped;
  touched_ = false;
  Reset(0);
  return true;
}

bool MusicStream::Seek(double seconds) {
  std::lock_guard lock(mutex_);
  Ended();
  auto frame = static_cast<std::int64_t>(std::llround(seconds * rate_));
  Reset(std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, frames_ - 1)));
  touched_ = true;  // decoded ahead, so that a play afterwards starts at once
  return true;
}

bool MusicStream::Prefill() {
  std::lock_guard lock(mutex_);
  Ended();
  if (touched_) return false;  // playing, moved or prefilled already
  touched_ = true;
  return true;
}

void MusicStream::SetLoop(bool loop) {
  std::lock_guard lock(mutex_);
  loop_ = loop;
  // A stream that has queued its end already goes on with its start.
  if (loop && endQueued_) {
    endQueued_ = false;
    decode_ = 0;
    seek_ = true;
  }
}

bool MusicStream::IsPlaying() {
  std::lock_guard lock(mutex_);
  Ended();
  return state_ == State::Playing;
}

double MusicStream::Time() {
  std::lock_guard lock(mutex_);
  Ended();
  if (queue_.empty()) return static_cast<double>(head_) / rate_;
  ALint offset = 0;
  alGetSourcei(source_, AL_SAMPLE_OFFSET, &offset);
  return QueuePosition(offset) / rate_;
}

void MusicStream::Heard(GetSourcedv getSourcedv, double& position, double& latency) {
  std::lock_guard lock(mutex_);
  Ended();
  latency = 0;
  if (queue_.empty()) {
    position = static_cast<double>(head_) / rate_;
    return;
  }
  double offset = 0;
  if (getSourcedv) {
    ALdouble values[2] = {0, 0};
    getSourcedv(source_, AL_SEC_OFFSET_LATENCY_SOFT, values);
    offset = values[0];
    latency = values[1];
  } else {
    ALfloat seconds = 0;
    alGetSourcef(source_, AL_SEC_OFFSET, &seconds);
    offset = seconds;
  }
  position = QueuePosition(offset * rate_) / rate_;
}

void MusicStream::Feed() {
  std::unique_lock lock(mutex_);
  Ended();
  if (!touched_) {
    // Stopped: the decoder's memory goes until the stream is played again.
    if (file_) {
      sf_close(file_);
      file_ = nullptr;
      seek_ = true;
    }
    return;
  }
  while (!free_.empty() && !endQueued_) {
    const std::uint64_t generation = generation_;
    const std::int64_t frame = decode_;
    const bool seek = seek_;
    lock.unlock();
    // Decoding happens without the lock: the main thread's commands do not wait for it, and a
    // reset meanwhile (a new generation) drops what was decoded.
    bool failed = false, opened = false;
    if (!file_) {
      SF_INFO info{};
      file_ = sf_open(path_.c_str(), SFM_READ, &info);
      opened = true;
      failed = !file_ || info.channels != channels_ || info.samplerate != rate_;
    }
    if (!failed && (seek || (opened && frame != 0))) failed = sf_seek(file_, frame, SEEK_SET) < 0;
    sf_count_t got = 0;
    if (!failed) {
      const std::int64_t want = std::min<std::int64_t>(kBufferFrames, frames_ - frame);
      read_.resize(static_cast<size_t>(want * channels_));
      got = want > 0 ? sf_readf_short(file_, read_.data(), want) : 0;
      const int out = std::min(channels_, 2);
      samples_.resize(static_cast<size_t>(got * out));
      for (sf_count_t f = 0; f < got; ++f)
        for (int c = 0; c < out; ++c)
          samples_[static_cast<size_t>(f * out + c)] =
              read_[static_cast<size_t>(f * channels_ + c)];
    }
    lock.lock();
    if (failed) {
      // The file changed or went since its header was read: nothing more to play.
      if (file_) sf_close(file_);
      file_ = nullptr;
      seek_ = true;
      if (generation != generation_) continue;
      // What is queued still plays, and ends the stream; with nothing queued it ends now.
      endQueued_ = true;
      if (queue_.empty()) {
        state_ = State::Stopped;
        touched_ = false;
        Reset(0);
      }
      return;
    }
    if (generation != generation_) continue;  // moved meanwhile: decode from the new place
    seek_ = false;
    if (got <= 0) {
      // The file is shorter than its header said: its end is here.
      decode_ = frames_;
    } else {
      unsigned b = free_.back();
      free_.pop_back();
      const int out = std::min(channels_, 2);
      alBufferData(b, out == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples_.data(),
                   static_cast<ALsizei>(samples_.size() * sizeof(short)), rate_);
      alSourceQueueBuffers(source_, 1, &b);
      queue_.push_back({frame, got, b});
      decode_ = frame + got;
    }
    if (decode_ >= frames_) {
      if (loop_ && got > 0) {
        decode_ = 0;
        seek_ = true;
      } else {
        endQueued_ = true;
      }
    }
    if (state_ == State::Playing && !queue_.empty() && SourceState() != AL_PLAYING) {
      alSourcePlay(source_);
      started_ = true;
    }
  }
}

}  // namespace tf
