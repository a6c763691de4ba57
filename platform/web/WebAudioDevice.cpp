#include "platform/web/WebAudioDevice.h"

#include <emscripten.h>

#include "platform/audio/ClipLength.h"

namespace tf {
namespace {

// The calls into web/js/audio.js; a voice is a number there.
EM_JS(int, WebAudioAvailable, (), { return Module.tfAudio.available() ? 1 : 0; });
EM_JS(int, WebAudioCreate, (const char* url, double length),
      { return Module.tfAudio.create(UTF8ToString(url), length); });
EM_JS(void, WebAudioDestroy, (int id), { Module.tfAudio.destroy(id); });
EM_JS(void, WebAudioPlay, (int id), { Module.tfAudio.play(id); });
EM_JS(void, WebAudioPause, (int id), { Module.tfAudio.pause(id); });
EM_JS(void, WebAudioStop, (int id), { Module.tfAudio.stop(id); });
EM_JS(void, WebAudioPrefill, (int id), { Module.tfAudio.prefill(id); });
EM_JS(int, WebAudioIsPlaying, (int id), { return Module.tfAudio.isPlaying(id) ? 1 : 0; });
EM_JS(double, WebAudioTime, (int id), { return Module.tfAudio.time(id); });
EM_JS(double, WebAudioHeardTime, (int id), { return Module.tfAudio.heardTime(id); });
EM_JS(void, WebAudioSetTime, (int id, double t), { Module.tfAudio.setTime(id, t); });
EM_JS(void, WebAudioSetPitch, (int id, double p), { Module.tfAudio.setPitch(id, p); });
EM_JS(void, WebAudioSetVolume, (int id, double v), { Module.tfAudio.setVolume(id, v); });
EM_JS(void, WebAudioSetLoop, (int id, int loop), { Module.tfAudio.setLoop(id, loop != 0); });
EM_JS(void, WebAudioUpdate, (), { Module.tfAudio.update(); });

class WebVoice final : public AudioVoice {
 public:
  WebVoice(const std::string& url, float length)
      : id_(WebAudioCreate(url.c_str(), length)), length_(length) {}
  ~WebVoice() override { WebAudioDestroy(id_); }
  void Play() override { WebAudioPlay(id_); }
  void Pause() override { WebAudioPause(id_); }
  void Stop() override { WebAudioStop(id_); }
  void Prefill() override { WebAudioPrefill(id_); }
  bool IsPlaying() const override { return WebAudioIsPlaying(id_) != 0; }
  float Time() const override { return static_cast<float>(WebAudioTime(id_)); }
  double HeardTime() const override { return WebAudioHeardTime(id_); }
  void SetTime(float seconds) override { WebAudioSetTime(id_, seconds); }
  void SetPitch(float pitch) override { WebAudioSetPitch(id_, pitch); }
  void SetVolume(float volume) override { WebAudioSetVolume(id_, volume); }
  void SetLoop(bool loop) override { WebAudioSetLoop(id_, loop ? 1 : 0); }
  float Length() const override { return length_; }

 private:
  int id_;
  float length_;
};

}  // namespace

WebAudioDevice::WebAudioDevice(std::string assetsFolder, std::string siteFolder)
    : assetsFolder_(std::move(assetsFolder)), siteFolder_(std::move(siteFolder)) {}

bool WebAudioDevice::Available() {
  return WebAudioAvailable() != 0;
}

std::unique_ptr<AudioVoice> WebAudioDevice::CreateVoice(const std::string& clipPath) {
  std::string url = clipPath;
  if (url.rfind(assetsFolder_, 0) == 0) url = siteFolder_ + url.substr(assetsFolder_.size());
  return std::make_unique<WebVoice>(url, ClipLengthSeconds(clipPath));
}

void WebAudioDevice::Update(double) {
  WebAudioUpdate();
}

}  // namespace tf
