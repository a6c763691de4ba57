/*
 * Interprets a small scenario language that drives the engine and checks its state. A line is
 * split into words, the first word picks a command, and Run stops at the first line that does not
 * pass. Touches and keys are handed to trackers, and the frames helper in RunLine collects them
 * and passes them to the host's frame callback, so a bare touch or key down waits for a later line
 * that runs frames. Problems inside a line travel as exceptions: BadScript and SceneError end as
 * Malformed, ExpectationFailed ends as Failed, and the text is left in message_.
 */
#include "sim/ScriptRunner.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/audio/AudioSource.h"
#include "platform/device/DeviceServices.h"
#include "platform/engine/Engine.h"
#include "platform/log/PlatformLog.h"
#include "platform/physics/BoxCollider2D.h"
#include "platform/physics/Physics2D.h"
#include "platform/render/Camera.h"
#include "platform/render/SpriteRenderer.h"
#include "platform/scene/SceneLoader.h"
#include "platform/store/LocalStore.h"
#include "platform/ui/ScrollList.h"
#include "platform/ui/Widgets.h"
#include "sim/fakes/FakeServices.h"

namespace tf::sim {
namespace {

// Thrown when the line itself cannot be carried out: too few words, a bad number, an unknown name,
// or a command used with no scene loaded. RunLine turns it into Malformed.
struct BadScript {
  std::string message;
};
// Thrown when the line is well formed but the program is not in the state it needs. Actions use it
// as well as `expect`, for instance a click on an object that is not shown. RunLine turns it into
// Failed.
struct ExpectationFailed {
  std::string message;
};

// Splits on whitespace with no quoting, so a name that contains a blank cannot be given as one
// word. A carriage return counts as whitespace too and does not stick to the last word.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The rest of the line after the first `n` words, as it stands.
std::string RestAfter(const std::string& line, size_t n) {
  // Each turn skips the blanks and then one word, leaving pos on the blank after that word. If the
  // line ends before or right at the nth word there is no rest, and the result is empty.
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return "";
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return "";
  }
  // Further blanks belong to the text: after two words, "type Name  hi" with two blanks before
  // "hi" gives " hi" with one.
  if (pos < line.size()) ++pos;  // the one separating blank
  std::string rest = line.substr(pos);
  std::string out;
  // A backslash followed by n becomes a line break, which lets a one-line command carry text of
  // several lines. Other backslashes are kept as they are.
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += rest[i];
    }
  }
  while (!out.empty() && (out.back() == '\r')) out.pop_back();
  return out;
}

// Turns the exceptions of std::stod into BadScript, since RunLine does not catch the standard
// ones. stod stops quietly at the first character it cannot use, so the used count is compared
// with the length: "12px" uses 2 of 4 characters and is refused.
double Num(const std::string& s) {
  try {
    size_t used = 0;
    double v = std::stod(s, &used);
    if (used != s.size()) throw BadScript{"not a number: " + s};
    return v;
  } catch (const std::invalid_argument&) {
    throw BadScript{"not a number: " + s};
  } catch (const std::out_of_range&) {
    throw BadScript{"number out of range: " + s};
  }
}

// Reads through Num, so whole values in other spellings pass: "3.0" gives 3 and "1e2" gives 100,
// while "2.5" is refused.
int Int(const std::string& s) {
  double v = Num(s);
  if (v != std::floor(v)) throw BadScript{"not a whole number: " + s};
  return static_cast<int>(v);
}

Json ToJson(Vec3 v) {
  return Json::array({v.x, v.y, v.z});
}
Json ToJson(Color c) {
  return Json::array({c.r, c.g, c.b, c.a});
}

// Quotes text for a failure message and writes a line break as \n, the same spelling RestAfter
// reads, so the message stays on one line and can be compared with the script.
std::string Show(const std::string& s) {
  std::string out = "\"";
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

// The first camera in the scene's object order whose object is active in the hierarchy. The result
// is null when there is none, which callers must test.
const Camera* MainCamera(const Scene& scene) {
  for (auto& o : scene.Objects())
    if (auto* c = o->GetComponent<Camera>(); c && o->ActiveInHierarchy()) return c;
  return nullptr;
}

}  // namespace

// The engine, store and device pointers are used without a test, so the host has to supply them
// and keep them alive as long as the runner. The fakes pointer may be null and is tested before
// each use.
ScriptRunner::ScriptRunner(Host host) : host_(std::move(host)) {}
ScriptRunner::~ScriptRunner() = default;

// With a name, the object, widget and audio lists are cut down to the one object FindAny gives;
// the store and time scale are written in full either way. With no scene loaded, the scene is -1
// and the three lists are empty.
std::string ScriptRunner::Dump(const std::string& name) const {
  Engine& e = *host_.engine;
  Json d;
  Scene* scene = e.ActiveScene();
  d["scene"] = scene ? scene->buildIndex : -1;
  d["timeScale"] = e.Time().TimeScale();
  Json objects = Json::array(), widgets = Json::array(), audio = Json::array();
  if (scene) {
    for (auto& o : scene->Objects()) {
      if (!name.empty() && o.get() != scene->FindAny(name)) continue;
      Json jo{{"name", o->name},
              {"path", o->Path()},
              {"tag", o->tag},
              {"active", o->ActiveInHierarchy()},
              {"shown", o->Shown()},
              {"position", ToJson(o->transform.Position())},
              {"scale", ToJson(o->transform.localScale)}};
      if (auto* s = o->GetComponent<SpriteRenderer>()) jo["tint"] = ToJson(s->color);
      objects.push_back(jo);
      // Stays null until one of the widget components below writes to it, and that is how an
      // object without widgets is told apart. Text and InputField share the "text" key, so the
      // input field's text wins if an object has both.
      Json w;
      if (auto* t = o->GetComponent<Text>()) w["text"] = t->text;
      if (auto* f = o->GetComponent<InputField>()) w["text"] = f->text;
      if (auto* b = o->GetComponent<Button>()) w["interactable"] = b->interactable;
      if (auto* i = o->GetComponent<Image>()) w["color"] = ToJson(i->color);
      if (auto* s = o->GetComponent<Slider>()) {
        w["value"] = s->value;
        w["maxValue"] = s->maxValue;
      }
      if (!w.is_null()) {
        // Widgets and audio are named by full path, while an entry in the objects list has the
        // short name and the path side by side.
        w["name"] = o->Path();
        widgets.push_back(w);
      }
      if (auto* a = o->GetComponent<AudioSource>())
        audio.push_back({{"name", o->Path()},
                         {"playing", a->IsPlaying()},
                         {"time", a->GetTime()},
                         {"pitch", a->Pitch()}});
    }
  }
  d["objects"] = objects;
  d["widgets"] = widgets;
  d["audio"] = audio;
  Json store = Json::object();
  // An entry holds either a 32-bit integer or a string, and the JSON keeps that difference: a
  // number for one, quoted text for the other.
  for (auto& [k, v] : host_.store->Entries()) {
    if (auto* i = std::get_if<int32_t>(&v))
      store[k] = *i;
    else
      store[k] = std::get<std::string>(v);
  }
  d["store"] = store;
  return d.dump();
}

// Counts blank and comment lines too, so the printed number matches the line in an editor. Lines
// after the first failure are not run, and the status of the failing line is the status of the
// script.
ScriptRunner::Status ScriptRunner::Run(std::istream& script, const std::string& name,
                                       const std::string& scriptDir) {
  // Kept after the script ends, so later single calls of RunLine resolve scene files against the
  // same folder.
  scriptDir_ = scriptDir;
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    ++number;
    Status s = RunLine(line);
    if (s != Passed) {
      std::cerr << name << ":" << number << ": " << line << "\n  " << message_ << "\n";
      return s;
    }
  }
  return Passed;
}

// Substitutes the $ names, splits the line, then walks the chain of built-in commands. Commands
// added by the host are looked up last, so a built-in command wins over a host command of the same
// name.
ScriptRunner::Status ScriptRunner::RunLine(const std::string& rawLine) {
  Engine& e = *host_.engine;
  std::string line = rawLine;
  // Replaced in the raw line, before it is split, so the identifier can stand anywhere, even
  // inside a text argument. One occurrence per line is replaced; the same goes for $FIXTURES
  // below.
  if (auto pos = line.find("$DEVICE"); pos != std::string::npos)
    line.replace(pos, 7, host_.device->DeviceUniqueIdentifier());
  // Scene files that the build makes for tests live in the build tree.
  if (auto pos = line.find("$FIXTURES"); pos != std::string::npos) {
    const char* dir = std::getenv("TILEFALL_FIXTURES");
    line.replace(pos, 9, dir ? dir : "fixtures");
  }
  auto w = Words(line);
  // Returns before message_ is cleared, so a blank or comment line leaves the last message in
  // place.
  if (w.empty() || w[0][0] == '#') return Passed;
  message_.clear();

  // The one route by which this class advances time. For each frame it queues the watch recorder,
  // merges the touches of the script, the keyboard and the autoplayer in that order, and calls the
  // host. A count of zero or less runs nothing.
  auto frames = [&](int count, double dt) {
    for (int i = 0; i < count; ++i) {
      if (!watched_->empty()) {
        // Runs with the frame's main-thread completions: after Update and the scheduled
        // calls, before the frame's pending scene load.
        std::weak_ptr<std::map<std::string, bool>> watched = watched_;
        // The map is held weakly: if the runner is gone before the posted call runs, lock() gives
        // null and the call does nothing.
        e.Posted().Post([watched, &e] {
          auto map = watched.lock();
          Scene* s = e.ActiveScene();
          if (!map || !s) return;
          for (auto& [path, shown] : *map) {
            GameObject* o = s->FindAny(path);
            // An object that is missing from the scene is recorded as not shown, the same as a
            // hidden one.
            shown = o && o->Shown();
          }
        });
      }
      std::vector<Touch> touches = touches_.Collect();
      std::vector<Touch> keys = keys_.Collect(e);
      touches.insert(touches.end(), keys.begin(), keys.end());
      std::vector<Touch> played = autoplay_.Collect(e, dt);
      touches.insert(touches.end(), played.begin(), played.end());
      host_.frame(dt, std::move(touches));
    }
  };
  // The count includes the command word: `screen W H` needs 3. It is a minimum, and surplus words
  // are ignored unless a command checks for them itself.
  auto need = [&](size_t n, const char* usage) {
    if (w.size() < n) throw BadScript{std::string("usage: ") + usage};
  };
  auto scene = [&]() -> Scene& {
    if (!e.ActiveScene()) throw BadScript{"no scene is loaded"};
    return *e.ActiveScene();
  };
  // A missing object is a failed expectation rather than a bad script. `expect shown|hidden` calls
  // FindAny directly instead, because there a missing object counts as hidden.
  auto object = [&](const std::string& path) -> GameObject* {
    GameObject* o = scene().FindAny(path);
    if (!o) throw ExpectationFailed{"no object named " + path + " in the scene"};
    return o;
  };
  // For an object under a canvas this is the centre of its screen rectangle: x 100 and width 50
  // give 125. Other objects are placed in the world, so their position is projected through the
  // main camera.
  auto screenPointOf = [&](GameObject* o) -> Vec2 {
    if (CanvasOf(*o)) {
      Rect r = ScreenRectOf(*o, e.ScreenSize());
      return {r.x + r.w / 2, r.y + r.h / 2};
    }
    const Camera* cam = MainCamera(scene());
    if (!cam) throw BadScript{"the scene has no camera"};
    return cam->WorldToScreenPoint(o->transform.Position());
  };
  auto freeFinger = [&] {
    // The script's own fingers are the ones given in `touch`; taps use a high id.
    return 9;
  };
  // A finger down at `p` for a frame, then up for a frame.
  auto tapAt = [&](Vec2 p) {
    // The press and the lift fall in separate frames, and both frames have run when the helper
    // returns, so the next script line already sees the effect of the tap.
    int f = freeFinger();
    touches_.Down(f, p);
    frames(1, 1.0 / 60);
    touches_.Up(f, p);
    frames(1, 1.0 / 60);
  };
  // The nearest ancestor that has a list. The search starts at the parent, so a scroll list is not
  // counted as being inside itself.
  auto listOf = [&](GameObject* o) -> ScrollList* {
    for (Transform* t = o->transform.Parent(); t; t = t->Parent())
      if (auto* list = t->gameObject->GetComponent<ScrollList>()) return list;
    return nullptr;
  };
  // Whether an object inside a scroll list is wholly in its viewport.
  auto inView = [&](GameObject* o) {
    // An object outside a list counts as in view. The test is vertical, with half a pixel allowed
    // for rounding: in a viewport from 100 to 500, a row from 99.6 to 149.6 still passes.
    ScrollList* list = listOf(o);
    if (!list) return true;
    Rect r = ScreenRectOf(*o, e.ScreenSize()), v = ScreenRectOf(*list->gameObject, e.ScreenSize());
    return r.y >= v.y - 0.5f && r.y + r.h <= v.y + v.h + 0.5f;
  };

  try {
    const std::string& cmd = w[0];
    if (cmd == "screen") {
      need(3, "screen W H");
      host_.device->SetScreenSize({static_cast<float>(Num(w[1])), static_cast<float>(Num(w[2]))});
    } else if (cmd == "watch") {
      // From now on every frame records whether NAME is shown, late in the frame (see frames).
      need(2, "watch NAME");
      (*watched_)[w[1]] = false;
    } else if (cmd == "scene") {
      need(2, "scene N");
      e.LoadSceneNow(Int(w[1]));
    } else if (cmd == "scene-file") {
      need(2, "scene-file PATH [INDEX]");
      // A test scene stands in for a song: build index 1 unless the script names another.
      if (w.size() > 3) throw BadScript{"scene-file PATH [INDEX]"};
      // The path is tried as given first, and if nothing exists there it is taken relative to the
      // script's folder: with the folder "tests", "levels/a" becomes "tests/levels/a".
      std::string path = w[1];
      int index = w.size() == 3 ? Int(w[2]) : 1;
      if (!std::filesystem::exists(path) && !scriptDir_.empty())
        path = (std::filesystem::path(scriptDir_) / path).string();
      e.LoadSceneFileNow(path, index);
    } else if (cmd == "frames") {
      need(2, "frames K [DT]");
      frames(Int(w[1]), w.size() > 2 ? Num(w[2]) : 1.0 / 60);
    } else if (cmd == "wait") {
      need(2, "wait S");
      // Rounds to whole frames at 60 a second: 0.51 seconds is 30.6 frames, so 31 are run.
      frames(static_cast<int>(std::lround(Num(w[1]) * 60)), 1.0 / 60);
    } else if (cmd == "touch") {
      need(5, "touch began|moved|stationary|ended|cancelled FINGER X Y [FRACTION]");
      int f = Int(w[2]);
      Vec2 p{static_cast<float>(Num(w[3])), static_cast<float>(Num(w[4]))};
      // When in the next frame's interval the event happens (0, the default: at the start).
      float fraction = w.size() > 5 ? static_cast<float>(Num(w[5])) : 0.0f;
      if (fraction < 0 || fraction > 1) throw BadScript{"a touch's FRACTION is from 0 to 1"};
      if (w[1] == "began")
        touches_.Down(f, p, fraction);
      else if (w[1] == "moved")
        touches_.Move(f, p, fraction);
      else if (w[1] == "stationary") {
      } else if (w[1] == "ended")
        touches_.Up(f, p);
      else if (w[1] == "cancelled")
        touches_.Cancel(f);
      else
        throw BadScript{"unknown touch phase " + w[1]};
    } else if (cmd == "key") {
      // The keyboard: lane keys (D F J K unless `key lanes` names others), arrows, Escape,
      // Return. `press` is a down now and an up after the next frame.
      need(3, "key down|up|press NAME | key text TEXT | key lanes A B C D");
      if (w[1] == "lanes") {
        need(6, "key lanes A B C D");
        keys_.SetLaneKeys({w[2], w[3], w[4], w[5]});
      } else if (w[1] == "down") {
        keys_.KeyDown(e, w[2]);
      } else if (w[1] == "up") {
        keys_.KeyUp(w[2]);
      } else if (w[1] == "press") {
        // The release comes after the one frame run here, so the frame that collects it is the
        // first one a later line runs.
        keys_.KeyDown(e, w[2]);
        frames(1, 1.0 / 60);
        keys_.KeyUp(w[2]);
      } else if (w[1] == "text") {
        // Typed text goes where the window's typing goes: to the field with the focus.
        InputField* f = e.Events().Focused();
        // Both must agree: a field handed back with its own focused flag off does not count as
        // focused, which is also how `expect focused` decides.
        if (!f || !f->focused) throw ExpectationFailed{"no input field has the focus"};
        // Appends to what the field holds, as typing does, while `type` replaces the whole text.
        f->SetText(f->text + RestAfter(line, 2));
      } else {
        throw BadScript{"key down|up|press NAME | key lanes A B C D"};
      }
    } else if (cmd == "autoplay") {
      // The perfect player plays the song scenes (this one and those loaded later) until off.
      if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
        throw BadScript{"usage: autoplay on|off"};
      autoplay_.SetOn(w[1] == "on");
    } else if (cmd == "tap") {
      need(3, "tap X Y");
      tapAt({static_cast<float>(Num(w[1])), static_cast<float>(Num(w[2]))});
    } else if (cmd == "click") {
      need(2, "click NAME");
      GameObject* o = object(w[1]);
      // The tap is sent to a point on the screen, not to the object, so these checks stop it from
      // landing on something else where the object cannot be seen.
      if (!o->Shown()) throw ExpectationFailed{w[1] + " cannot be clicked: it is not shown"};
      if (!inView(o))
        throw ExpectationFailed{w[1] + " cannot be clicked: it is scrolled out of view"};
      tapAt(screenPointOf(o));
    } else if (cmd == "scroll-to") {
      // Drags its list with a finger, as a person would, until the object is wholly in view.
      need(2, "scroll-to NAME");
      GameObject* o = object(w[1]);
      ScrollList* list = listOf(o);
      if (!list) throw BadScript{w[1] + " is not in a scroll list"};
      const Canvas* canvas = CanvasOf(*list->gameObject);
      // Converts between the list's own units, used by offset and dragSlop, and the screen pixels
      // used by rectangles and touches. Without a canvas the two are the same.
      float scale = canvas ? FitCanvas(*canvas, e.ScreenSize()).scale : 1;
      // One drag covers a limited part of the viewport, so a far row takes several. The limit of
      // 20 keeps the command from looping for good on an object that cannot be brought into view;
      // the check after the loop then fails.
      for (int gesture = 0; gesture < 20 && !inView(o); ++gesture) {
        float before = list->offset;
        // Used here as a measurement: the list jumps to its goal, the change in offset is read,
        // and the old offset is put back so that the drag does the real scrolling.
        list->ScrollIntoView(*o);  // where it has to go; the finger takes it there
        float wanted = list->offset - before;
        list->SetOffset(before);
        Rect v = ScreenRectOf(*list->gameObject, e.ScreenSize());
        // At most 40% of the viewport height per drag, in list units. With a height of 600 pixels
        // and a scale of 2, room is 120, so a wanted move of 500 is cut to 120.
        float room = v.h * 0.4f / scale;
        float step = std::clamp(wanted, -room, room);
        // Past the drag threshold first, then the way wanted.
        float slop = (list->dragSlop + 1) * (step < 0 ? -1.0f : 1.0f);
        // Starts half the whole travel before the viewport's middle, so the drag is centred and
        // stays inside the list. With step 120, slop 10 and scale 2 the travel is 260 pixels, from
        // 130 before the middle to 130 past it.
        Vec2 p{v.x + v.w * 0.5f, v.y + v.h * 0.5f - (step + slop) * scale / 2};
        int f = freeFinger();
        touches_.Down(f, p);
        frames(1, 1.0 / 60);
        p.y += slop * scale;
        touches_.Move(f, p);
        frames(1, 1.0 / 60);
        // Ten equal moves, one a frame; a step of 120 units at scale 2 moves 24 pixels each time.
        for (int k = 1; k <= 10; ++k) {
          touches_.Move(f, {p.x, p.y + step * scale * static_cast<float>(k) / 10});
          frames(1, 1.0 / 60);
        }
        // Held still before lifting, so the list does not fly on.
        frames(8, 1.0 / 60);
        touches_.Up(f, {p.x, p.y + step * scale});
        frames(1, 1.0 / 60);
      }
      if (!inView(o)) throw ExpectationFailed{w[1] + " cannot be scrolled into view"};
    } else if (cmd == "wheel") {
      need(3, "wheel NAME NOTCHES");
      e.Events().Wheel(screenPointOf(object(w[1])), static_cast<float>(Num(w[2])));
      frames(1, 1.0 / 60);
    } else if (cmd == "type") {
      need(2, "type NAME TEXT");
      auto* field = object(w[1])->GetComponent<InputField>();
      if (!field) throw ExpectationFailed{w[1] + " is not an input field"};
      // Sets the text directly, so the field needs neither focus nor to be shown. With no text
      // after the name the field is emptied.
      field->SetText(RestAfter(line, 2));
    } else if (cmd == "clock") {
      need(2, "clock YYYY-MM-DDTHH:MM:SS");
      int y, mo, d, h, mi, s;
      if (std::sscanf(w[1].c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        throw BadScript{"usage: clock YYYY-MM-DDTHH:MM:SS"};
      using namespace std::chrono;
      // sscanf checks the shape of the date alone; ok() refuses days that do not exist, such as 30
      // February.
      year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
      if (!ymd.ok()) throw BadScript{"not a date: " + w[1]};
      // The date is taken as local time, with no zone conversion here. The time of day is added to
      // midnight, so 24:00:00 is the start of the next day.
      host_.device->SetClock(local_days(ymd) + hours(h) + minutes(mi) + seconds(s));
    } else if (cmd == "store") {
      need(2, "store set KEY int|text VALUE | store flush");
      if (w[1] == "flush")
        host_.store->Save();
      else if (w[1] == "set") {
        need(4, "store set KEY int|text VALUE");
        if (w[3] == "int") {
          need(5, "store set KEY int VALUE");
          double v = Num(w[4]);
          // A double holds each 32-bit integer exactly, so the range can be tested before the
          // cast. The test also refuses "nan" and "inf", which stod accepts as numbers.
          if (v != std::floor(v) || v < INT32_MIN || v > INT32_MAX)
            throw BadScript{"not a 32-bit integer: " + w[4]};
          host_.store->SetInt(w[2], static_cast<int32_t>(v));
        } else if (w[3] == "text") {
          // Blanks inside the text are kept, and leaving the text out stores an empty string.
          host_.store->SetString(w[2], RestAfter(line, 4));
        } else {
          throw BadScript{"store set KEY int|text VALUE"};
        }
      } else if (w[1] == "delete-all") {
        host_.store->DeleteAll();
      } else {
        throw BadScript{"unknown store command " + w[1]};
      }
    } else if (cmd == "setting") {
      // A change of the player's settings as the settings panel makes it (written to the
      // settings file where the program has one); VALUE is JSON, as in that file.
      need(3, "setting NAME VALUE");
      // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
      // reports as a script error.
      Json value = Json::parse(RestAfter(line, 2), nullptr, false);
      if (value.is_discarded()) throw BadScript{"setting NAME VALUE: the value is not JSON"};
      // The change is made in a JSON copy of all the settings and read back through
      // SettingsFromJson, so a value it objects to is reported and the engine's settings stay as
      // they were.
      Json doc = SettingsToJson(e.Settings());
      if (!doc.contains(w[1])) throw BadScript{"no setting named " + w[1]};
      doc[w[1]] = value;
      std::string problems;
      PlayerSettings changed = SettingsFromJson(doc, problems);
      if (!problems.empty()) throw BadScript{"setting " + w[1] + ": " + problems};
      e.ChangeSettings(changed);
    } else if (cmd == "service") {
      if (!host_.fakes) throw BadScript{"service controls need the fake services"};
      // The fakes get the words without `service`, and also the whole line, from which text with
      // blanks can be taken unchanged. An empty answer means success.
      std::string err = host_.fakes->Control({w.begin() + 1, w.end()}, line);
      if (!err.empty()) throw BadScript{err};
    } else if (cmd == "dump") {
      // std::endl flushes as well as ending the line, so a program reading the output through a
      // pipe gets the dump at once.
      std::cout << Dump(w.size() > 1 ? w[1] : "") << std::endl;
    } else if (cmd == "expect") {
      need(2, "expect WHAT ...");
      const std::string& what = w[1];
      // Throws and so does not return. The checks below rely on this: code after a call to fail
      // runs just when the check held.
      auto fail = [&](const std::string& found) { throw ExpectationFailed{"found " + found}; };
      auto near = [](double a, double b, double tol) { return std::abs(a - b) <= tol; };
      if (what == "text") {
        need(3, "expect text NAME TEXT");
        GameObject* o = object(w[2]);
        // The text is looked for on the object's own Text, then its InputField, then a Text among
        // its children, so a button can be checked by its label.
        std::string expected = RestAfter(line, 3), found;
        if (auto* t = o->GetComponent<Text>())
          found = t->text;
        else if (auto* f = o->GetComponent<InputField>())
          found = f->text;
        else if (auto* c = o->GetComponentInChildren<Text>())
          found = c->text;
        else
          throw ExpectationFailed{w[2] + " has no text"};
        if (found != expected) fail(Show(found));
      } else if (what == "shown" || what == "hidden") {
        need(3, "expect shown|hidden NAME");
        GameObject* o = scene().FindAny(w[2]);
        bool shown = o && o->Shown();
        if (shown != (what == "shown")) fail(o ? (shown ? "shown" : "hidden") : "no such object");
      } else if (what == "inview" || what == "outofview") {
        // Wholly inside its scroll list's viewport, or wholly or partly outside it.
        need(3, "expect inview|outofview NAME");
        bool in = inView(object(w[2]));
        if (in != (what == "inview")) fail(in ? "in view" : "out of view");
      } else if (what == "shape") {
        need(4, "expect shape NAME SHAPE");
        auto* image = object(w[2])->GetComponent<Image>();
        if (!image) throw ExpectationFailed{w[2] + " has no image"};
        if (image->shape != w[3]) fail(image->shape);
      } else if (what == "watched") {
        need(4, "expect watched NAME shown|hidden");
        // Holds what the last recorded frame saw. A name that was watched with no frame run since
        // reads as hidden.
        auto it = watched_->find(w[2]);
        if (it == watched_->end()) throw BadScript{"watch " + w[2] + " first"};
        if (it->second != (w[3] == "shown")) fail(it->second ? "shown" : "hidden");
      } else if (what == "unflushed" || what == "flushed") {
        // unflushed: KEY was written since the last flush; flushed: it was not.
        need(3, "expect unflushed|flushed KEY");
        bool unflushed = host_.store->IsUnsaved(w[2]);
        if (unflushed != (what == "unflushed"))
          fail(unflushed ? "a write of " + w[2] + " since the last flush"
                         : "no write of " + w[2] + " since the last flush");
      } else if (what == "colliders") {
        // The colliders at a screen point, in the order of the physics point query.
        need(4, "expect colliders X Y [PATH ...]");
        const Camera* cam = MainCamera(scene());
        if (!cam) throw BadScript{"the scene has no camera"};
        Vec3 p = cam->ScreenToWorldPoint(
            {static_cast<float>(Num(w[2])), static_cast<float>(Num(w[3])), 0});
        // With no paths given the expected list is empty, so the line then checks that no collider
        // is at the point. The lists are compared in order, not as sets.
        std::vector<std::string> found, expected(w.begin() + 4, w.end());
        for (BoxCollider2D* c : e.Physics().OverlapPointAll(p.XY()))
          found.push_back(c->gameObject->Path());
        if (found != expected) {
          std::string list;
          for (auto& f : found) list += (list.empty() ? "" : " ") + f;
          fail("[" + list + "]");
        }
      } else if (what == "store") {
        need(4, "expect store KEY VALUE");
        std::string expected = RestAfter(line, 3);
        auto& entries = host_.store->Entries();
        auto it = entries.find(w[2]);
        // The fail call throws, which keeps the end iterator from being read below.
        if (it == entries.end()) fail("no key " + w[2]);
        // Integers are compared in decimal form, so an expected 5 matches both the integer 5 and
        // the text "5".
        std::string found = std::holds_alternative<int32_t>(it->second)
                                ? std::to_string(std::get<int32_t>(it->second))
                                : std::get<std::string>(it->second);
        if (found != expected) fail(Show(found));
      } else if (what == "setting") {
        // A setting as the settings file writes it (numbers within 1e-4).
        need(4, "expect setting NAME VALUE");
        Json doc = SettingsToJson(e.Settings());
        if (!doc.contains(w[2])) throw BadScript{"no setting named " + w[2]};
        Json expected = Json::parse(RestAfter(line, 3), nullptr, false);
        if (expected.is_discarded()) throw BadScript{"expect setting NAME VALUE: not JSON"};
        const Json& found = doc[w[2]];
        // Numbers are compared with a tolerance; values of other kinds must be equal exactly.
        bool same = found.is_number() && expected.is_number()
                        ? near(found.get<double>(), expected.get<double>(), 1e-4)
                        : found == expected;
        if (!same) fail(found.dump());
      } else if (what == "nostore") {
        need(3, "expect nostore KEY");
        if (host_.store->HasKey(w[2])) fail("the key " + w[2]);
      } else if (what == "scene") {
        need(3, "expect scene N");
        int found = e.Scenes().ActiveSceneIndex();
        if (found != Int(w[2])) fail("scene " + std::to_string(found));
      } else if (what == "timescale") {
        need(3, "expect timescale X");
        if (!near(e.Time().TimeScale(), Num(w[2]), 1e-4))
          fail(std::to_string(e.Time().TimeScale()));
      } else if (what == "position") {
        need(5, "expect position NAME X Y [TOLERANCE]");
        Vec3 p = object(w[2])->transform.Position();
        // The tolerance applies to x and y separately, and z is not checked.
        double tol = w.size() > 5 ? Num(w[5]) : 0.01;
        if (!near(p.x, Num(w[3]), tol) || !near(p.y, Num(w[4]), tol))
          fail("(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
      } else if (what == "scale") {
        need(6, "expect scale NAME X Y Z");
        Vec3 s = object(w[2])->transform.localScale;
        if (!near(s.x, Num(w[3]), 1e-3) || !near(s.y, Num(w[4]), 1e-3) ||
            !near(s.z, Num(w[5]), 1e-3))
          fail(ToJson(s).dump());
      } else if (what == "tint" || what == "color") {
        need(7, "expect tint|color NAME R G B A");
        GameObject* o = object(w[2]);
        Color c;
        // `tint` prefers the sprite and falls back to the image, while `color` looks at the image
        // alone, even if the object also has a sprite.
        if (auto* s = o->GetComponent<SpriteRenderer>(); s && what == "tint")
          c = s->color;
        else if (auto* i = o->GetComponent<Image>())
          c = i->color;
        else
          throw ExpectationFailed{w[2] + " has no sprite or image"};
        if (!near(c.r, Num(w[3]), 1e-3) || !near(c.g, Num(w[4]), 1e-3) ||
            !near(c.b, Num(w[5]), 1e-3) || !near(c.a, Num(w[6]), 1e-3))
          fail(ToJson(c).dump());
      } else if (what == "audio") {
        need(4, "expect audio NAME playing|stopped [TIME [TOLERANCE]]");
        auto* a = object(w[2])->GetComponent<AudioSource>();
        if (!a) throw ExpectationFailed{w[2] + " has no audio source"};
        if ((w[3] == "playing") != a->IsPlaying()) fail(a->IsPlaying() ? "playing" : "not playing");
        // The playing state is checked in each case, the time just when one is given.
        if (w.size() > 4) {
          double tol = w.size() > 5 ? Num(w[5]) : 0.02;
          if (!near(a->GetTime(), Num(w[4]), tol)) fail("time " + std::to_string(a->GetTime()));
        }
      } else if (what == "pitch") {
        need(4, "expect pitch NAME X");
        auto* a = object(w[2])->GetComponent<AudioSource>();
        if (!a) throw ExpectationFailed{w[2] + " has no audio source"};
        if (!near(a->Pitch(), Num(w[3]), 1e-4)) fail(std::to_string(a->Pitch()));
      } else if (what == "slider") {
        need(4, "expect slider NAME VALUE [MAX]");
        auto* s = object(w[2])->GetComponent<Slider>();
        if (!s) throw ExpectationFailed{w[2] + " is not a slider"};
        if (!near(s->value, Num(w[3]), 1e-3) ||
            (w.size() > 4 && !near(s->maxValue, Num(w[4]), 1e-3)))
          fail(std::to_string(s->value) + " of " + std::to_string(s->maxValue));
      } else if (what == "focused") {
        // The input field with the keyboard's focus (`none`: no field).
        need(3, "expect focused NAME|none");
        InputField* f = e.Events().Focused();
        // A field whose own flag is off is treated as no focus at all.
        if (f && !f->focused) f = nullptr;
        // An object without an input field gives null below, which would equal a null f; the extra
        // test for !f makes that case fail instead of pass.
        if (w[2] == "none") {
          if (f) fail(f->gameObject->name);
        } else if (object(w[2])->GetComponent<InputField>() != f || !f) {
          fail(f ? f->gameObject->name : "none");
        }
      } else if (what == "display") {
        // What an input field shows: password content is masked.
        need(3, "expect display NAME TEXT");
        auto* f = object(w[2])->GetComponent<InputField>();
        if (!f) throw ExpectationFailed{w[2] + " is not an input field"};
        if (f->DisplayText() != RestAfter(line, 3)) fail(Show(f->DisplayText()));
      } else if (what == "interactable") {
        need(4, "expect interactable NAME true|false");
        auto* b = object(w[2])->GetComponent<Button>();
        if (!b) throw ExpectationFailed{w[2] + " is not a button"};
        if (b->interactable != (w[3] == "true")) fail(b->interactable ? "true" : "false");
      } else if (what == "count") {
        need(4, "expect count TAG N");
        // Objects already marked for destruction can still be in the scene's list, so they are
        // left out, as are inactive ones.
        int n = 0;
        for (auto& o : scene().Objects())
          if (o->tag == w[2] && !o->PendingDestroy() && o->ActiveInHierarchy()) ++n;
        if (n != Int(w[3])) fail(std::to_string(n));
      } else if (what == "log" || what == "nolog") {
        need(3, "expect log|nolog TEXT");
        std::string text = RestAfter(line, 2);
        bool found = false;
        // A match anywhere within a line is enough, and all lines the log holds are searched,
        // including those written before the previous script line.
        for (auto& l : e.Log().Lines()) found = found || l.find(text) != std::string::npos;
        if (found != (what == "log")) fail(found ? "the line in the log" : "no such log line");
      } else if (what == "db" || what == "nodb") {
        if (!host_.fakes) throw BadScript{"expect db needs the fake services"};
        need(3, "expect db PATH JSON | expect nodb PATH");
        // A null value stands for nothing stored at the path, which is what `nodb` asks for.
        Json found = host_.fakes->database.ValueAt(w[2]);
        if (what == "nodb") {
          if (!found.is_null()) fail(found.dump());
        } else {
          Json expected = Json::parse(RestAfter(line, 3), nullptr, false);
          if (expected.is_discarded()) throw BadScript{"expect db PATH JSON: not valid JSON"};
          // The whole value under the path must match, so an extra child makes it fail; the order
          // of keys in an object does not matter.
          if (found != expected) fail(found.dump());
        }
      } else if (what == "ads") {
        if (!host_.fakes) throw BadScript{"expect ads needs the fake services"};
        need(4, "expect ads init|load|show N");
        auto& ads = host_.fakes->ads;
        int n = w[2] == "init"   ? ads.InitializeCalls()
                : w[2] == "load" ? ads.LoadCalls()
                                 : ads.ShowCalls();
        if (n != Int(w[3])) fail(std::to_string(n) + " calls");
      } else {
        throw BadScript{"unknown expectation " + what};
      }
    } else if (auto it = commands_.find(cmd); it != commands_.end()) {
      std::string message;
      // The command reports by status and message, and these are turned into the same exceptions
      // the built-in commands throw, so the handlers below treat both alike.
      Status s = it->second(w, message);
      if (s == Malformed) throw BadScript{message};
      if (s == Failed) throw ExpectationFailed{message};
    } else {
      throw BadScript{"unknown command " + cmd};
    }
  } catch (const BadScript& m) {
    message_ = m.message;
    return Malformed;
  } catch (const SceneError& s) {
    // Thrown while loading a scene. It is put down to the script, as Malformed, not counted as a
    // failed expectation.
    message_ = s.what();
    return Malformed;
  } catch (const ExpectationFailed& f) {
    message_ = "expectation failed: " + f.message;
    return Failed;
  }
  return Passed;
}

}  // namespace tf::sim
