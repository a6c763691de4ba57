/*
 * Opens a window with an SDL renderer and turns SDL's event queue into touches, keys, wheel turns
 * and typed text for the engine. PumpEvents settles which field takes text, stamps the time of the
 * pump and hands the queued events one by one to Handle. Mouse positions start in window points
 * and finger positions as fractions; both become drawable pixels, and FromDrawable then makes them
 * game pixels with y up. GameArea is the common base of these conversions, so it decides where the
 * game's screen lies. mouseDown_ and fingers_ carry a press over to its later moves and release.
 */
#include "platform/sdl/SdlWindow.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/engine/KeyboardPlay.h"
#include "platform/input/InputSystem.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Widgets.h"

namespace tf {

// Edits in place. For "aé", bytes 61 C3 A9, i starts on A9, steps back to C3, and the erase leaves
// "a". The test i > 0 ends the walk at the first byte even when that is a continuation byte too.
void EraseLastCharacter(std::string& text) {
  if (text.empty()) return;
  size_t i = text.size() - 1;
  // Step back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the character.
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.erase(i);
}

SdlWindow::SdlWindow(const SdlWindowOptions& o) : aspect_(o.aspect) {
  // Mouse and fingers are told apart here; SDL must not turn one into the other.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // "1" asks for linear filtering. SDL reads this hint when a texture is created, so it has to be
  // set before the first one is made.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    throw std::runtime_error(std::string("cannot start SDL video: ") + SDL_GetError());
  // IMG_Init returns a mask of the formats that are ready, so the PNG bit itself is tested.
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0)
    throw std::runtime_error(std::string("cannot start SDL2_image: ") + IMG_GetError());

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                 (o.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             o.width, o.height, flags);
  if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window_, 180, 240);

  // A hidden window has no visible framebuffer for an accelerated renderer to read back, so
  // tests draw with the software renderer; a shown window prefers the GPU and falls back.
  Uint32 vsync = o.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  if (!o.hidden) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    // The message is copied before the window goes, as later SDL calls may replace it. The
    // destructor does not run when a constructor throws, so the window must be destroyed here.
    std::string why = SDL_GetError();
    SDL_DestroyWindow(window_);
    throw std::runtime_error("cannot create a renderer: " + why);
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Text input runs only while an input field has the focus (it raises on-screen keyboards).
  SDL_StopTextInput();
}

SdlWindow::~SdlWindow() {
  // The renderer draws into the window, so it goes first.
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  IMG_Quit();
  // SDL counts the starts of each subsystem; this gives back the constructor's own start and
  // leaves other users of SDL running.
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Vec2 SdlWindow::DrawableSize() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

Rect SdlWindow::GameArea() const {
  Vec2 d = DrawableSize();
  // Without an aspect, or with an empty surface, the whole surface is the game's screen; this also
  // keeps the division below away from zero.
  if (aspect_ <= 0 || d.x <= 0 || d.y <= 0) return {0, 0, d.x, d.y};
  // With aspect 0.5, a 1000 x 1000 surface gives w = min(1000, 500) = 500, h = 1000 and bars of
  // 250 left and right. A 400 x 1000 surface gives 400 x 800 with bars of 100 above and below.
  float w = std::min(d.x, d.y * aspect_);
  float h = w / aspect_;
  return {(d.x - w) / 2, (d.y - h) / 2, w, h};
}

Vec2 SdlWindow::FromDrawable(Vec2 p) const {
  Rect a = GameArea();
  // The bottom edge of the game area becomes y = 0. With an area of {0, 100, 400, 800}, the
  // drawable point (50, 850) becomes (50, 50). Points in the bars are not clamped and come out
  // negative or beyond the screen size.
  return {p.x - a.x, a.y + a.h - p.y};
}

Vec2 SdlWindow::FromWindowPoint(float x, float y) const {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  Vec2 d = DrawableSize();
  // On a high-density screen a window 540 points wide may have 1080 pixels, which makes sx 2. The
  // max keeps a zero window size out of the division.
  float sx = d.x / static_cast<float>(std::max(ww, 1));
  float sy = d.y / static_cast<float>(std::max(wh, 1));
  return FromDrawable({x * sx, y * sy});
}

// Handle passes `create` only for a finger going down, so a move or release of an unknown finger
// gets -1 and is dropped.
int SdlWindow::FingerId(int64_t touchId, int64_t fingerId, bool create) {
  auto key = std::make_pair(touchId, fingerId);
  if (auto it = fingers_.find(key); it != fingers_.end()) return it->second;
  if (!create) return -1;
  // The smallest free number, so that ids stay small as they do on phones.
  auto taken = [this](int n) {
    for (auto& entry : fingers_)
      if (entry.second == n) return true;
    return false;
  };
  // Counting starts at 1 because the mouse is touch 0. If fingers 1 and 2 are down and 1 lifts,
  // the next finger becomes 1 again.
  int id = 1;
  while (taken(id)) ++id;
  fingers_[key] = id;
  return id;
}

Rect SdlWindow::WindowRectOf(Rect r) const {
  Rect game = GameArea();
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  Vec2 d = DrawableSize();
  float sx = static_cast<float>(ww) / std::max(d.x, 1.0f);
  float sy = static_cast<float>(wh) / std::max(d.y, 1.0f);
  // The top edge of a y-up rectangle is r.y + r.h, hence both are subtracted. At scale 1 and a
  // game area of {0, 100, 400, 800}, a strip {0, 0, 400, 50} at the bottom starts at window y 850.
  return {(game.x + r.x) * sx, (game.y + game.h - r.y - r.h) * sy, r.w * sx, r.h * sy};
}

void SdlWindow::UpdateScreenSize(Engine& engine) {
  Rect a = GameArea();
  engine.Device().SetScreenSize({a.w, a.h});
}

void SdlWindow::FollowFocus(Engine& engine) {
  InputField* f = engine.Events().Focused();
  // A field that is still reported but whose own flag is off counts as no focus.
  if (f && !f->focused) f = nullptr;
  // SDL is told only about changes. Going straight from one field to another passes this test and
  // moves the input rectangle without a stop in between.
  if (f == textTarget_) return;
  textTarget_ = f;
  if (!f) {
    SDL_StopTextInput();
    return;
  }
  // Tell an input method where the field is.
  Rect r = WindowRectOf(ScreenRectOf(*f->gameObject, engine.ScreenSize()));
  SDL_Rect area{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                static_cast<int>(r.h)};
  SDL_SetTextInputRect(&area);
  SDL_StartTextInput();
}

float SdlWindow::FractionOf(uint32_t timestamp) const {
  // Two pumps within the same millisecond leave no span to divide by, so the event counts as
  // happening now.
  if (thisPump_ <= lastPump_) return 1;
  // With pumps at 1000 and 1016, an event stamped 1004 gives 0.25. The signed 64-bit cast lets a
  // stamp older than the last pump go negative, which the clamp turns into 0, instead of wrapping
  // to a huge number.
  float f = static_cast<float>(static_cast<int64_t>(timestamp) - lastPump_) /
            static_cast<float>(thisPump_ - lastPump_);
  return std::clamp(f, 0.0f, 1.0f);
}

bool SdlWindow::PumpEvents(Engine& engine, TouchTracker& tracker) {
  FollowFocus(engine);
  lastPump_ = thisPump_;
  // Taken before polling, so an event that arrives during the loop has a later stamp and is
  // clamped to 1.
  thisPump_ = SDL_GetTicks();
  SDL_Event e;
  while (SDL_PollEvent(&e)) Handle(e, engine, tracker);
  return open_;
}

void SdlWindow::Handle(const SDL_Event& e, Engine& engine, TouchTracker& tracker) {
  switch (e.type) {
    case SDL_QUIT:
      open_ = false;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) open_ = false;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESIZED)
        UpdateScreenSize(engine);
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && keyboard_) keyboard_->ReleaseAll();
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
        // The release would go to another window: the press ends without a click.
        tracker.Cancel(0);
        // With the flag off, later motion and the button's release are ignored, so the tracker
        // hears nothing more of the cancelled touch.
        mouseDown_ = false;
      }
      break;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
      int mx = 0, my = 0;
      // The pointer's present position decides what is scrolled.
      SDL_GetMouseState(&mx, &my);
      float notches = e.wheel.preciseY;
      // SDL reports a flipped wheel with opposite signs; negating them gives both settings the
      // same sense.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      engine.Events().Wheel(FromWindowPoint(static_cast<float>(mx), static_cast<float>(my)),
                            notches);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      mouseDown_ = true;
      tracker.Down(0,
                   FromWindowPoint(static_cast<float>(e.button.x), static_cast<float>(e.button.y)),
                   FractionOf(e.button.timestamp));
      break;
    case SDL_MOUSEMOTION:
      // Motion counts only while the left button is held, so hovering makes no touch.
      if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
      tracker.Move(0,
                   FromWindowPoint(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)),
                   FractionOf(e.motion.timestamp));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown_)
        break;
      mouseDown_ = false;
      tracker.Up(0,
                 FromWindowPoint(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
      Vec2 d = DrawableSize();
      // SDL gives finger positions as fractions of the window, so they scale straight to drawable
      // pixels: 0.5 of 1080 is 540.
      Vec2 p = FromDrawable({e.tfinger.x * d.x, e.tfinger.y * d.y});
      int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
      if (id < 0) break;
      if (e.type == SDL_FINGERDOWN)
        tracker.Down(id, p, FractionOf(e.tfinger.timestamp));
      else if (e.type == SDL_FINGERMOTION)
        tracker.Move(id, p, FractionOf(e.tfinger.timestamp));
      else {
        tracker.Up(id, p);
        // The number becomes free only after the tracker has heard the release.
        fingers_.erase({e.tfinger.touchId, e.tfinger.fingerId});
      }
      break;
    }
    case SDL_TEXTINPUT:
      if (InputField* f = engine.Events().Focused(); f && f->focused)
        f->SetText(f->text + e.text.text);
      break;
    case SDL_KEYUP:
      // Releases are passed on even while a field has the focus, so a key pressed before the focus
      // moved does not stay held.
      if (keyboard_)
        keyboard_->KeyUp(SDL_GetKeyName(e.key.keysym.sym), FractionOf(e.key.timestamp));
      break;
    case SDL_KEYDOWN: {
      SDL_Keycode k = e.key.keysym.sym;
      const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      std::string name = k == SDLK_TAB && shift ? "Shift+Tab" : SDL_GetKeyName(k);
      InputField* f = engine.Events().Focused();
      // Tab, Enter and Escape work the form also while one of its fields has the focus.
      const bool formKey =
          k == SDLK_TAB || k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE;
      if (!f || !f->focused || formKey) {
        // Auto-repeat is dropped for play and form keys, while a held Backspace in a field goes on
        // erasing below.
        if (keyboard_ && !e.key.repeat)
          keyboard_->KeyDown(engine, name, FractionOf(e.key.timestamp));
        break;
      }
      if (k == SDLK_BACKSPACE) {
        std::string t = f->text;
        EraseLastCharacter(t);
        f->SetText(t);
      } else if (k == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
        char* clip = SDL_GetClipboardText();
        std::string pasted = clip ? clip : "";
        // SDL hands over ownership of the clipboard text, so it is freed once copied.
        SDL_free(clip);
        // A field holds one line.
        for (char& ch : pasted)
          if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
        f->SetText(f->text + pasted);
      }
      break;
    }
    default:
      break;
  }
}

void SdlWindow::Present() {
  SDL_RenderPresent(renderer_);
}

bool SdlWindow::SaveScreenshot(const std::string& path) {
  Vec2 d = DrawableSize();
  int w = static_cast<int>(d.x), h = static_cast<int>(d.y);
  // The surface has the same format as the pixels read below, which are written straight into its
  // memory. The whole drawable is saved, bars included.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
  if (!s) {
    error_ = SDL_GetError();
    return false;
  }
  bool ok =
      SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, s->pixels, s->pitch) == 0;
  if (!ok) error_ = std::string("cannot read the frame: ") + SDL_GetError();
  // The PNG is written only after a successful read, so error_ keeps the message of the step that
  // failed.
  if (ok && IMG_SavePNG(s, path.c_str()) != 0) {
    error_ = std::string("cannot write ") + path + ": " + IMG_GetError();
    ok = false;
  }
  SDL_FreeSurface(s);
  return ok;
}

}  // namespace tf
