#pragma once
#include <memory>
#include <string>

#include "platform/audio/AudioDevice.h"

namespace tf {

// Sound in the browser, on Web Audio (web/js/audio.js): a clip is fetched from the site and
// decoded when a voice first needs it (prefill or play), never before, so a page start loads no
// music. A voice played before its clip is ready starts when it is, from the time set; until
// then its time stands still, so the song clock holds the tiles. The heard position is read on
// the output's timestamp (the sample that leaves the speakers now).
class WebAudioDevice final : public AudioDevice {
 public:
  // `assetsFolder` is the assets' path in the program's file system; a clip's address on the
  // site is `siteFolder` + its path below the assets folder.
  WebAudioDevice(std::string assetsFolder, std::string siteFolder);
  std::unique_ptr<AudioVoice> CreateVoice(const std::string& clipPath) override;
  void Update(double realSeconds) override;

  // Whether the browser has Web Audio at all (otherwise the game plays silently).
  static bool Available();

 private:
  std::string assetsFolder_;
  std::string siteFolder_;
};

}  // namespace tf
