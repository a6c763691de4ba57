/*
 * Feeds made-up SDL events to a hidden SdlWindow and checks what the engine side gets from them. A
 * test pushes events onto SDL's queue, then calls Pump, which has the window handle the queue and
 * collects the resulting touches, so one Pump stands for one frame. Lane keys are collected from a
 * KeyboardPlay attached to the window, and typed text lands in the input field that has the focus
 * in a scene loaded from a temporary file. The remaining tests cover the game area, the screenshot
 * and erasing a character from UTF-8 text.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "platform/engine/KeyboardPlay.h"
#include "platform/input/InputSystem.h"
#include "platform/sdl/SdlWindow.h"
#include "platform/ui/Widgets.h"

namespace tf {
namespace {

// The escaped texts end in UTF-8 characters of two, three and four bytes, and all bytes of the
// last one must go: "a\xc3\xa9" shrinks from three bytes to one. Empty text stays empty.
TEST(EraseLastCharacter, RemovesOneWholeCharacter) {
  struct Case {
    std::string text, expected;
  } cases[] = {{"", ""},
               {"abc", "ab"},
               {"a\xc3\xa9", "a"},
               {"\xe2\x82\xac", ""},
               {"x\xf0\x9f\x8e\xb5", "x"}};
  for (auto& c : cases) {
    std::string t = c.text;
    EraseLastCharacter(t);
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

// A 600 x 800 window (SDL's dummy video driver in the tests): the game's screen is the 400 x 800
// middle, 100 pixels in from either side.
class SdlWindowTest : public testing::Test {
 protected:
  // The harness starts with a 1 x 1 screen, so the 400 x 800 the tests rely on comes from
  // UpdateScreenSize, which has to run before any event is turned into a touch.
  void SetUp() override {
    SdlWindowOptions o;
    o.width = 600;
    o.height = 800;
    o.hidden = true;
    window_ = std::make_unique<SdlWindow>(o);
    window_->UpdateScreenSize(*h_.engine);
  }
  // Collecting moves the tracker on by a frame even when the caller drops the result, so an extra
  // Pump changes which phase the next one sees.
  std::vector<Touch> Pump() {
    EXPECT_TRUE(window_->PumpEvents(*h_.engine, tracker_));
    return tracker_.Collect();
  }
  // Only queues the event, in window pixels; the window sees it at the next Pump. SDL_Event is a
  // union, so motion and button events need their own members filled in.
  static void Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
    }
    SDL_PushEvent(&e);
  }

  // Declared before the window, so the engine is still there when the window is destroyed.
  test::EngineHarness h_{{1, 1}};
  std::unique_ptr<SdlWindow> window_;
  TouchTracker tracker_;
};

// The 200 pixels left over from 600 - 400 are split evenly, which puts the game's left edge at
// 100.
TEST_F(SdlWindowTest, TellsTheEngineTheGamesScreen) {
  Rect a = window_->GameArea();
  EXPECT_FLOAT_EQ(a.x, 100);
  EXPECT_FLOAT_EQ(a.w, 400);
  EXPECT_FLOAT_EQ(a.h, 800);
  EXPECT_EQ(h_.engine->ScreenSize(), (Vec2{400, 800}));
}

TEST_F(SdlWindowTest, TheMouseIsFingerZeroInGameCoordinates) {
  Pump();  // whatever the window itself reported on opening
  Mouse(SDL_MOUSEBUTTONDOWN, 150, 200);
  auto touches = Pump();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].fingerId, 0);
  EXPECT_EQ(touches[0].phase, TouchPhase::Began);
  // x is 150 - 100 = 50 and y is 800 - 200 = 600.
  EXPECT_EQ(touches[0].position, (Vec2{50, 600}));  // y up from the game's bottom

  Mouse(SDL_MOUSEMOTION, 160, 210);
  touches = Pump();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].phase, TouchPhase::Moved);
  EXPECT_EQ(touches[0].position, (Vec2{60, 590}));

  Mouse(SDL_MOUSEBUTTONUP, 160, 210);
  touches = Pump();
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].phase, TouchPhase::Ended);
  // The end of a touch is reported in one frame only; after that the finger is gone from the list.
  EXPECT_TRUE(Pump().empty());
}

TEST_F(SdlWindowTest, FingersGetSmallIdsOfTheirOwn) {
  Pump();
  // SDL_PushEvent copies the event, so the same struct can be changed and pushed again for the
  // second finger.
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.touchId = 7;
  e.tfinger.fingerId = 1234;
  e.tfinger.x = 0.25f;  // of the window: 150 px, 50 into the game
  e.tfinger.y = 0.5f;
  SDL_PushEvent(&e);
  e.tfinger.fingerId = 99;
  e.tfinger.x = 0.5f;
  SDL_PushEvent(&e);
  auto touches = Pump();
  ASSERT_EQ(touches.size(), 2u);
  // Finger 0 belongs to the mouse, so SDL's ids 1234 and 99 become 1 and 2, in the order the
  // fingers came down.
  EXPECT_EQ(touches[0].fingerId, 1);
  EXPECT_EQ(touches[0].position, (Vec2{50, 400}));
  EXPECT_EQ(touches[1].fingerId, 2);
  // Half of 600 is 300, less the margin of 100 gives 200.
  EXPECT_EQ(touches[1].position, (Vec2{200, 400}));
}

// One frame's touches by finger: "B" Began, "E" Ended, "S" Stationary.
std::string Phases(const std::vector<Touch>& touches) {
  // The entries are joined in list order, so comparing the string checks the order and number of
  // touches as well as their phases. A moved touch shows up as "?".
  std::string out;
  for (const Touch& t : touches)
    out += std::to_string(t.fingerId) + (t.phase == TouchPhase::Began        ? "B"
                                         : t.phase == TouchPhase::Ended      ? "E"
                                         : t.phase == TouchPhase::Stationary ? "S"
                                                                             : "?");
  return out;
}

// A click or a tap quick enough that its press and release reach the same frame: the press
// comes first, the release in the next frame, and a second quick one is not lost either.
TEST_F(SdlWindowTest, AQuickClickOrTapInOneFrameGivesItsPressThenItsRelease) {
  Pump();
  // The second round shows that the held-back release leaves finger 0 free for a new press.
  for (int round = 0; round < 2; ++round) {
    Mouse(SDL_MOUSEBUTTONDOWN, 150, 200);
    Mouse(SDL_MOUSEBUTTONUP, 150, 200);
    EXPECT_EQ(Phases(Pump()), "0B") << round;
    EXPECT_EQ(Phases(Pump()), "0E") << round;
  }
  SDL_Event e{};
  e.tfinger.touchId = 7;
  e.tfinger.fingerId = 42;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.5f;
  for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP}) {
    e.type = type;
    SDL_PushEvent(&e);
  }
  EXPECT_EQ(Phases(Pump()), "1B");
  EXPECT_EQ(Phases(Pump()), "1E");
}

TEST_F(SdlWindowTest, ALaneKeyPressedAndReleasedInOneFrameTaps) {
  auto file = std::filesystem::temp_directory_path() /
              ("tilefall-window-keys-" + std::to_string(getpid()) + ".json");
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before the engine loads it.
  std::ofstream(file) << R"({"objects": [{"name": "Camera",
      "components": [{"type": "Camera", "orthographicSize": 8}]}]})";
  h_.engine->LoadSceneFileNow(file.string());
  std::filesystem::remove(file);
  KeyboardPlay keys;
  window_->SetKeyboard(&keys);
  Pump();
  // Both events are queued before the next Pump, so press and release fall into the same frame.
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event key{};
    key.type = type;
    key.key.keysym.sym = SDLK_d;
    SDL_PushEvent(&key);
  }
  // While a lane key is active every lane has its place in the list (the others stationary).
  Pump();
  // The lanes use fingers 5 to 8, apart from the mouse's 0, and the d key plays finger 5.
  EXPECT_EQ(Phases(keys.Collect(*h_.engine)), "5B6S7S8S");
  Pump();
  EXPECT_EQ(Phases(keys.Collect(*h_.engine)), "5E6S7S8S");
  Pump();
  EXPECT_EQ(Phases(keys.Collect(*h_.engine)), "");
  // The window outlives the local KeyboardPlay, so it must let go of the pointer before the test
  // returns.
  window_->SetKeyboard(nullptr);
}

TEST_F(SdlWindowTest, TypedTextGoesToTheFocusedField) {
  auto dir =
      std::filesystem::temp_directory_path() / ("tilefall-window-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "field.json";
  std::ofstream(file) << R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [{"name": "Name", "position": [540, 1080], "size": [800, 200],
                    "components": [{"type": "InputField", "characterLimit": 10}]}]}]})";
  // The canvas is 1080 x 2160 units on a 400 x 800 screen, so the field's centre (540, 1080) lies
  // at (200, 400), where the touch goes.
  h_.engine->LoadSceneFileNow(file.string());
  // A touch on the field gives it the focus.
  h_.engine->Frame(1.0 / 60, {{5, {200, 400}, TouchPhase::Began}});
  h_.engine->Frame(1.0 / 60, {{5, {200, 400}, TouchPhase::Ended}});
  auto* field = h_.engine->ActiveScene()->FindAny("Name")->GetComponent<InputField>();
  ASSERT_TRUE(field->focused);

  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event holds its text in a fixed array; SDL_strlcpy cuts text that is too long and always
  // ends it with a zero.
  SDL_strlcpy(e.text.text, "Jos\xc3\xa9", sizeof(e.text.text));
  SDL_PushEvent(&e);
  Pump();
  EXPECT_EQ(field->text, "Jos\xc3\xa9");

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_BACKSPACE;
  SDL_PushEvent(&key);
  Pump();
  // One backspace takes both bytes of the accented letter, from five bytes down to three.
  EXPECT_EQ(field->text, "Jos");
}

// Tab from a focused field goes to the form, not into the field: the next field takes the
// typing that follows (a password typed after the e-mail went into the e-mail field before).
TEST_F(SdlWindowTest, TabAndEnterWorkTheFormWhileAFieldHasTheFocus) {
  // The children's positions count from the panel's centre with y up, so Email is above Password
  // and Go below. The form's submit path names the button that Enter presses.
  auto file = std::filesystem::temp_directory_path() /
              ("tilefall-window-form-" + std::to_string(getpid()) + ".json");
  std::ofstream(file) << R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"}],
      "children": [{"name": "Panel", "position": [540, 1080], "size": [1080, 2160],
        "components": [{"type": "Form", "submit": "Panel/Go"}],
        "children": [
          {"name": "Email", "position": [0, 300], "size": [800, 200],
           "components": [{"type": "InputField"}]},
          {"name": "Password", "position": [0, 0], "size": [800, 200],
           "components": [{"type": "InputField", "contentType": "password"}]},
          {"name": "Go", "position": [0, -300], "size": [800, 200],
           "components": [{"type": "Image"}, {"type": "Button"}]}]}]}]})";
  h_.engine->LoadSceneFileNow(file.string());
  std::filesystem::remove(file);
  KeyboardPlay keys;
  window_->SetKeyboard(&keys);
  Scene& scene = *h_.engine->ActiveScene();
  auto* email = scene.FindAny("Email")->GetComponent<InputField>();
  auto* password = scene.FindAny("Password")->GetComponent<InputField>();
  int submitted = 0;
  scene.FindAny("Go")->GetComponent<Button>()->AddListener([&] { ++submitted; });
  // The e-mail field sits 300 of 2160 above the middle: 400 - 300 * 800 / 2160 in the window.
  h_.engine->Frame(1.0 / 60, {{5, {200, 400 + 111}, TouchPhase::Began}});
  // Engine touches count y from the bottom, so the 111 pixels are added: y = 511. The field is 200
  // * 800 / 2160 = 74 pixels high, so the touch is well inside it.
  h_.engine->Frame(1.0 / 60, {{5, {200, 400 + 111}, TouchPhase::Ended}});
  ASSERT_TRUE(email->focused);

  auto push = [](Uint32 type, SDL_Keycode sym, Uint16 mod, const char* text) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT) {
      SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    } else {
      e.key.keysym.sym = sym;
      e.key.keysym.mod = mod;
    }
    SDL_PushEvent(&e);
  };
  // All four events go through a single Pump, so the focus has to move while the queue is being
  // worked through, not at the next frame.
  push(SDL_TEXTINPUT, 0, 0, "a@b.c");
  push(SDL_KEYDOWN, SDLK_TAB, KMOD_NONE, nullptr);
  push(SDL_KEYUP, SDLK_TAB, KMOD_NONE, nullptr);
  push(SDL_TEXTINPUT, 0, 0, "secret");
  Pump();
  EXPECT_EQ(email->text, "a@b.c");
  EXPECT_EQ(password->text, "secret");
  EXPECT_TRUE(password->focused);
  EXPECT_FALSE(email->focused);

  // Shift reverses the direction, from Password back to Email.
  push(SDL_KEYDOWN, SDLK_TAB, KMOD_LSHIFT, nullptr);
  Pump();
  EXPECT_TRUE(email->focused);
  // Enter submits the form from whichever field has the focus here, and must leave no line break
  // in the e-mail text.
  push(SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE, nullptr);
  Pump();
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(email->text, "a@b.c");
  window_->SetKeyboard(nullptr);
}

TEST_F(SdlWindowTest, SavesTheFrameAsAPng) {
  SDL_SetRenderDrawColor(window_->Renderer(), 200, 40, 40, 255);
  SDL_RenderClear(window_->Renderer());
  auto file = std::filesystem::temp_directory_path() /
              ("tilefall-window-test-shot-" + std::to_string(getpid()) + ".png");
  // The picture covers the whole 600 x 800 window, margins included, not just the game's 400 x
  // 800.
  ASSERT_TRUE(window_->SaveScreenshot(file.string())) << window_->LastError();
  SDL_Surface* s = IMG_Load(file.string().c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 600);
  EXPECT_EQ(s->h, 800);
  SDL_FreeSurface(s);
  // The folder does not exist, so saving has to fail and leave a reason in LastError.
  EXPECT_FALSE(window_->SaveScreenshot("/nonexistent/folder/shot.png"));
  EXPECT_FALSE(window_->LastError().empty());
}

}  // namespace
}  // namespace tf
