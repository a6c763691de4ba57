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

    // A long clip is streamed: 6 s of Vorbis, as the game's music is.
    song_ = clip_ + ".ogg";
    info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    f = sf_open(song_.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> song(44100 * 6 * 2);
    for (size_t i = 0; i < song.size(); ++i)
      song[i] = static_cast<short>(6000 * std::sin(static_cast<double>(i / 2) * 0.05));
    sf_writef_short(f, song.data(), static_cast<sf_count_t>(song.size() / 2));
    sf_close(f);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove(clip_);
    std::filesystem::remove(song_);
  }
  // Frames go on meanwhile, as in the game.
  void Wait(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      device_->Update(0.002);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void SetUp() override {
    std::string why;
    device_ = OpenAlAudioDevice::Open(&why);
    if (!device_) GTEST_SKIP() << "no OpenAL output: " << why;
  }
  static std::string clip_, song_;
  std::unique_ptr<OpenAlAudioDevice> device_;
};
std::string OpenAlAudioDeviceTest::clip_, OpenAlAudioDeviceTest::song_;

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
  for (const std::string& path : {clip_, song_}) {
    SCOPED_TRACE(path);
    SetUp();
    auto voice = device_->CreateVoice(path);
    float length = voice->Length();
    voice->Play();
    Wait(0.05);
    device_.reset();
    EXPECT_FALSE(voice->IsPlaying());
    EXPECT_EQ(voice->Length(), length);
    voice->Stop();
    voice->SetTime(1);
    EXPECT_EQ(voice->Time(), 0);
  }
}

// The streamed clip (buffers of 93 ms, four queued).

TEST_F(OpenAlAudioDeviceTest, AStreamedSongPlaysToItsEndAndStartsAgainFromTheStart) {
  auto voice = device_->CreateVoice(song_);
  ASSERT_NEAR(voice->Length(), 6.0f, 1e-3f);
  voice->SetTime(5.6f);
  EXPECT_NEAR(voice->Time(), 5.6f, 1e-4f);
  voice->Play();
  EXPECT_TRUE(voice->IsPlaying());
  auto start = std::chrono::steady_clock::now();
  while (voice->IsPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
    Wait(0.005);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_GT(took, 0.3);
  EXPECT_LT(took, 1.0);
  EXPECT_EQ(voice->Time(), 0);  // an ended voice is back at its start, as a stopped one
  voice->Play();
  Wait(0.2);
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_GT(voice->Time(), 0.05f);
  EXPECT_LT(voice->Time(), 0.6f);
}

TEST_F(OpenAlAudioDeviceTest, AStreamedSongPausesResumesAndSeeksBackAsTheGameDoes) {
  auto voice = device_->CreateVoice(song_);
  voice->SetTime(2);
  voice->Play();
  Wait(0.3);
  voice->Pause();
  EXPECT_FALSE(voice->IsPlaying());
  float paused = voice->Time();
  EXPECT_GT(paused, 2.1f);
  EXPECT_LT(paused, 2.6f);
  Wait(0.2);
  EXPECT_FLOAT_EQ(voice->Time(), paused);  // held while paused

  // The pause's rewind: 1.25 s back, played at once.
  voice->SetTime(paused - 1.25f);
  EXPECT_NEAR(voice->Time(), paused - 1.25f, 1e-4f);
  voice->Play();
  EXPECT_TRUE(voice->IsPlaying());
  Wait(0.25);
  EXPECT_GT(voice->Time(), paused - 1.25f + 0.1f);
  EXPECT_LT(voice->Time(), paused - 1.25f + 0.5f);

  // A continue: the music to 0 while stopped by the failure, played again later.
  voice->Pause();
  voice->SetTime(0);
  EXPECT_EQ(voice->Time(), 0);
  Wait(0.2);
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_EQ(voice->Time(), 0);
  voice->Play();
  Wait(0.25);
  EXPECT_GT(voice->Time(), 0.1f);
  EXPECT_LT(voice->Time(), 0.5f);

  // A resume right after a pause goes on from the same sample.
  voice->Pause();
  float at = voice->Time();
  voice->Play();
  EXPECT_NEAR(voice->Time(), at, 0.03f);
  voice->Stop();
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_EQ(voice->Time(), 0);
}

TEST_F(OpenAlAudioDeviceTest, AStreamedPositionRunsOnAcrossBuffersAndWithThePitch) {
  for (float pitch : {1.0f, 1.3f}) {
    SCOPED_TRACE(pitch);
    auto voice = device_->CreateVoice(song_);
    voice->SetPitch(pitch);
    voice->Play();
    Wait(0.1);
    // Every millisecond for 1.2 s: a dozen buffers go by.
    auto start = std::chrono::steady_clock::now();
    float first = voice->Time(), last = first, longestStep = 0;
    double heardLast = voice->HeardTime(), heardBack = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1200)) {
      float t = voice->Time();
      double heard = voice->HeardTime();
      EXPECT_GE(t, last) << "the position went back at " << last;
      longestStep = std::max(longestStep, t - last);
      heardBack = std::max(heardBack, heardLast - heard);
      last = t;
      heardLast = heard;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The mixer moves the offset a block (23 ms) at a time; a block late under load is two.
    EXPECT_LT(longestStep, 0.07f * pitch);
    EXPECT_LT(heardBack, 0.002);
    EXPECT_NEAR((last - first) / real, pitch, 0.1);
    EXPECT_TRUE(voice->IsPlaying());
  }
}

TEST_F(OpenAlAudioDeviceTest, AStreamedPreviewLoops) {
  auto voice = device_->CreateVoice(song_);
  voice->SetLoop(true);
  voice->SetVolume(0.5f);
  voice->SetTime(5.8f);
  voice->Play();
  Wait(0.5);
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_GT(voice->Time(), 0.1f);
  EXPECT_LT(voice->Time(), 0.6f);
  // Without looping, the pass under way is the last one.
  voice->SetLoop(false);
  voice->SetTime(5.7f);
  Wait(0.6);
  EXPECT_FALSE(voice->IsPlaying());
}

TEST_F(OpenAlAudioDeviceTest, APrefilledSongStartsFromWhatWasOpenedAtLoad) {
  // The file goes after the prefill: a play that still needed to open it would end at once.
  const std::string copy = song_ + ".prefill.ogg";
  std::filesystem::copy_file(song_, copy, std::filesystem::copy_options::overwrite_existing);
  auto voice = device_->CreateVoice(copy);
  voice->Prefill();
  Wait(0.1);
  std::filesystem::remove(copy);
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_EQ(voice->Time(), 0);
  voice->Play();
  Wait(0.3);
  EXPECT_TRUE(voice->IsPlaying());
  EXPECT_GT(voice->Time(), 0.15f);
  EXPECT_LT(voice->Time(), 0.6f);

  // A prefill of a playing voice changes nothing; a move after one plays from the new place.
  float at = voice->Time();
  voice->Prefill();
  Wait(0.1);
  EXPECT_GT(voice->Time(), at + 0.05f);
  voice->Pause();
  voice->SetTime(4);
  voice->Play();
  Wait(0.2);
  EXPECT_GT(voice->Time(), 4.05f);
  EXPECT_LT(voice->Time(), 4.5f);

  // A stop lets the file go: with the file gone, the next play has nothing to play.
  voice->Stop();
  Wait(0.05);
  voice->Play();
  Wait(0.2);
  EXPECT_FALSE(voice->IsPlaying());
}

TEST_F(OpenAlAudioDeviceTest, StreamedVoicesOfOneFilePlayOnTheirOwn) {
  auto a = device_->CreateVoice(song_);
  auto b = device_->CreateVoice(song_);
  a->SetTime(3);
  a->Play();
  b->Play();
  Wait(0.2);
  EXPECT_GT(a->Time(), 3.05f);
  EXPECT_LT(b->Time(), 1.0f);
  a.reset();
  Wait(0.1);
  EXPECT_TRUE(b->IsPlaying());
}

}  // namespace
}  // namespace tf
