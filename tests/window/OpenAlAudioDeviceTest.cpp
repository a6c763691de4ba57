#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/openal/OpenAlAudioDevice.h"

namespace tf {
namespace {

// OpenAL Soft's null output (ALSOFT_DRIVERS=null) mixes without a sound card.
class OpenAlAudioDeviceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ALSOFT_DRIVERS", "null", 0);
    // One file per process: CTest runs the cases of this suite in parallel processes, and one
    // rewriting a shared file while another reads it gave empty clips.
    clip_ = (std::filesystem::temp_directory_path() /
             ("tilefall-openal-test-" + std::to_string(getpid()) + ".wav"))
                .string();
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(clip_.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> tone(22050 * 2);  // 2 s
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<short>(8000 * std::sin(static_cast<double>(i) * 0.1));
    sf_writef_short(f, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(f);
  }
  static void TearDownTestSuite() { std::filesystem::remove(clip_); }
  void SetUp() override {
    std::string why;
    device_ = OpenAlAudioDevice::Open(&why);
    if (!device_) GTEST_SKIP() << "no OpenAL output: " << why;
  }
  static std::string clip_;
  std::unique_ptr<OpenAlAudioDevice> device_;
};
std::string OpenAlAudioDeviceTest::clip_;

TEST_F(OpenAlAudioDeviceTest, PlaysPausesSeeksAndStops) {
  auto voice = device_->CreateVoice(clip_);
  EXPECT_NEAR(voice->Length(), 2.0f, 1e-3f);
  EXPECT_FALSE(voice->IsPlaying());

  // A time set while stopped is where playing starts.
  voice->SetTime(0.5f);
  EXPECT_FLOAT_EQ(voice->Time(), 0.5f);
  voice->Play();
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_GE(voice->Time(), 0.5f - 1e-3f);
  EXPECT_LT(voice->Time(), 1.5f);

  voice->Pause();
  EXPECT_FALSE(voice->IsPlaying());
  voice->SetTime(1.25f);
  EXPECT_NEAR(voice->Time(), 1.25f, 0.01f);
  voice->Play();  // resumes there
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_GE(voice->Time(), 1.25f - 0.01f);

  voice->Stop();
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_FLOAT_EQ(voice->Time(), 0);

  // Past the end: the last moment of the clip.
  voice->SetTime(7);
  EXPECT_LE(voice->Time(), voice->Length());
  EXPECT_GT(voice->Time(), 1.9f);
}

TEST_F(OpenAlAudioDeviceTest, APlayBeforeTheClipIsDecodedStartsWhenItIs) {
  // The clip decodes on the device's loader thread; the frames' updates hand it to the voice.
  auto voice = device_->CreateVoice(clip_);
  voice->SetTime(0.5f);
  voice->Play();
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_FLOAT_EQ(voice->Time(), 0.5f);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (voice->Time() <= 0.5f && std::chrono::steady_clock::now() < until) {
    device_->Update(0.005);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_GT(voice->Time(), 0.5f);
  EXPECT_LT(voice->Time(), 1.5f);
  // A clip that cannot be read does not play at all.
  auto other = device_->CreateVoice(clip_ + ".missing.wav");
  other->Play();
  EXPECT_FALSE(other->IsPlaying());
}

TEST_F(OpenAlAudioDeviceTest, VoicesOfOneClipShareItAndOutliveEachOther) {
  auto a = device_->CreateVoice(clip_);
  auto b = device_->CreateVoice(clip_);
  a->Play();
  b->SetLoop(true);
  b->SetPitch(1.3f);
  b->SetVolume(0.5f);
  b->Play();
  a.reset();
  EXPECT_TRUE(b->IsPlaying());
  EXPECT_NEAR(b->Length(), 2.0f, 1e-3f);
}

TEST_F(OpenAlAudioDeviceTest, AClipThatCannotBeReadIsSilentAndEmpty) {
  auto voice = device_->CreateVoice("/nonexistent/song.ogg");
  EXPECT_EQ(voice->Length(), 0);
  voice->Play();
  voice->SetTime(3);
  EXPECT_EQ(voice->Time(), 0);
  EXPECT_FALSE(voice->IsPlaying());
}

TEST_F(OpenAlAudioDeviceTest, VoicesLeftAtTheEndOutliveTheDevice) {
  auto voice = device_->CreateVoice(clip_);
  voice->Play();
  device_.reset();
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_NEAR(voice->Length(), 2.0f, 1e-3f);
  voice->Stop();
}

}  // namespace
}  // namespace tf
