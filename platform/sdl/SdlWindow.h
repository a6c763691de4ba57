#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/core/Math.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace tf {

class Engine;
class InputField;
class KeyboardPlay;
class TouchTracker;

struct SdlWindowOptions {
  std::string title = "Tilefall";
  int width = 540;  // window size in screen points; portrait by default
  int height = 1080;
  bool hidden = false;  // for tests: nothing appears on the desktop
  bool vsync = true;
  // Width / height of the game's screen inside the window; the rest of a window of another
  // shape stays black (letterbox). 0 gives the game the whole window.
  float aspect = 0.5f;
};

// The game's window and its renderer, and the event pump that turns SDL's events into what the
// engine takes: touches (fingers, and the mouse as finger 0) in pixels of the game's screen with
// the origin at its bottom left and y up, the screen size, and typed text for the focused input
// field. The game's screen is the largest rectangle of the options' aspect centred in the
// drawable surface, so the canvas and the play field keep their shape when the window is resized.
class SdlWindow {
 public:
  explicit SdlWindow(const SdlWindowOptions& options);  // throws std::runtime_error
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  SDL_Window* Window() const { return window_; }
  SDL_Renderer* Renderer() const { return renderer_; }
  // The size of the drawing surface in pixels (larger than the window on high-density screens).
  Vec2 DrawableSize() const;
  // The game's screen in drawable pixels (origin top left, y down); its size is what the engine
  // is told (DeviceServices::SetScreenSize).
  Rect GameArea() const;
  // A rectangle of the game's screen (pixels, origin bottom left) in window points (origin top
  // left), where the platform places things over the window (an input method, a page's tests).
  Rect WindowRectOf(Rect gameRect) const;
  // Tells the engine the current size of the game's screen (also done on every resize).
  void UpdateScreenSize(Engine& engine);

  // Lane keys, arrows, Escape and Enter go to this (when no input field has the focus).
  void SetKeyboard(KeyboardPlay* keyboard) { keyboard_ = keyboard; }
  // Handles every pending event. Returns false once the user has closed the window. Touches
  // and keys carry where between the last pump and this one they happened (SDL's timestamps).
  bool PumpEvents(Engine& engine, TouchTracker& tracker);
  // Shows the frame drawn since the last call.
  void Present();
  // Writes the frame drawn so far (call before Present) as a PNG. False with a message in
  // LastError() when it fails.
  bool SaveScreenshot(const std::string& path);
  const std::string& LastError() const { return error_; }

 private:
  void Handle(const SDL_Event& e, Engine& engine, TouchTracker& tracker);
  void FollowFocus(Engine& engine);
  Vec2 FromWindowPoint(float x, float y) const;  // window points -> y-up game pixels
  Vec2 FromDrawable(Vec2 p) const;               // y-down drawable -> y-up game pixels
  int FingerId(int64_t touchId, int64_t fingerId, bool create);
  float FractionOf(uint32_t timestamp) const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  float aspect_ = 0.5f;
  bool mouseDown_ = false;
  bool open_ = true;
  const InputField* textTarget_ = nullptr;  // the field SDL text input was started for
  std::map<std::pair<int64_t, int64_t>, int> fingers_;
  int nextFinger_ = 1;  // 0 is the mouse
  KeyboardPlay* keyboard_ = nullptr;
  uint32_t lastPump_ = 0, thisPump_ = 0;  // SDL ticks of the last two pumps
  std::string error_;
};

// Removes the last UTF-8 character of a text (a backspace).
void EraseLastCharacter(std::string& text);

}  // namespace tf
