/*
 * Animates the object's scale through named states loaded from data. Play applies the starting
 * scale at once, and Update advances by the frame's time until the duration is over, then clears
 * current_ and leaves the final scale in place.
 */
#include "platform/render/Animator.h"

#include "platform/engine/Engine.h"

namespace tf {

void Animator::Reflect(TypeBuilder<Animator>& t) {
  t.Custom("states", [](Animator& a, const Json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected {state: {duration, from, to}}");
    for (auto& [name, s] : j.items()) {
      State st;
      if (s.contains("duration")) detail::ReadValue(st.duration, s["duration"], ctx);
      if (s.contains("from")) detail::ReadValue(st.from, s["from"], ctx);
      if (s.contains("to")) detail::ReadValue(st.to, s["to"], ctx);
      if (s.contains("pingPong")) detail::ReadValue(st.pingPong, s["pingPong"], ctx);
      // A z scale of 0 counts as unset and becomes 1.
      if (st.from.z == 0) st.from.z = 1;
      if (st.to.z == 0) st.to.z = 1;
      a.states[name] = st;
    }
  });
}

void Animator::Start() { restScale = transform().localScale; }

void Animator::Play(const std::string& state) {
  if (!HasState(state)) return;
  current_ = state;
  elapsed_ = 0;
  ++plays_;
  transform().localScale = states[state].from;
}

void Animator::Update() {
  if (current_.empty()) return;
  const State& s = states[current_];
  elapsed_ += Time().DeltaTime();
  // A duration of 0 or less goes straight to the end, without dividing by it.
  float k = s.duration <= 0 ? 1 : std::min(elapsed_ / s.duration, 1.0f);
  // Peaks halfway: 0.25 gives 0.5, 0.5 gives 1, and 0.75 is back at 0.5.
  if (s.pingPong) k = k < 0.5f ? k * 2 : (1 - k) * 2;
  transform().localScale = s.from + (s.to - s.from) * k;
  if (elapsed_ >= s.duration) {
    transform().localScale = s.pingPong ? s.from : s.to;
    current_.clear();
  }
}

}  // namespace tf
