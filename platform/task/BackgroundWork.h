#pragma once
#include <chrono>
#include <future>
#include <utility>

namespace tf {

// Work handed off the main thread (decoding a picture, reading a file), on a thread of its own
// where there are threads. The web page has none: there the work runs in the frame that first
// asks whether it is done.
template <class F, class... Args>
auto RunInBackground(F&& work, Args&&... args) {
#ifdef __EMSCRIPTEN__
  constexpr std::launch kLaunch = std::launch::deferred;
#else
  constexpr std::launch kLaunch = std::launch::async;
#endif
  return std::async(kLaunch, std::forward<F>(work), std::forward<Args>(args)...);
}

// Whether the result can be taken without waiting.
template <class T>
bool BackgroundDone(const std::future<T>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) != std::future_status::timeout;
}

}  // namespace tf
