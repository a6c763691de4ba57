#pragma once
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace tf {

// An operation that waits for services. It starts when awaited or handed to
// Component::StartTask, runs until its first wait and then returns to the caller; it resumes
// on the main thread when what it waits for completes. The frame is owned by whoever holds the
// Task (the awaiting parent, or the component's scene), so unloading the scene destroys it and
// it never resumes into a dead scene.
// The WebAssembly build's compiler (clang 14) turns a handle returned from await_suspend into a
// tail call, which WebAssembly without its tail-call extension (older phones' browsers) cannot
// run; there a task resumes the next one by a plain call instead (cmake/Web.cmake).
template <class T = void>
class Task {
 public:
  struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
#ifdef TILEFALL_NO_SYMMETRIC_TRANSFER
      // The parent is resumed from here; nothing touches this frame afterwards, so the parent
      // may destroy it.
      template <class P>
      void await_suspend(std::coroutine_handle<P> h) noexcept {
        if (auto c = h.promise().continuation) c.resume();
      }
#else
      template <class P>
      std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
        auto c = h.promise().continuation;
        return c ? c : std::noop_coroutine();
      }
#endif
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept {
      return {};
    }
    void unhandled_exception() {
      std::terminate();
    }
  };
  struct ValuePromise : PromiseBase {
    std::optional<T> value;
    Task get_return_object() {
      return Task(Handle::from_promise(static_cast<promise_type&>(*this)));
    }
    void return_value(T v) { value = std::move(v); }
  };
  struct VoidPromise : PromiseBase {
    Task get_return_object() {
      return Task(Handle::from_promise(static_cast<promise_type&>(*this)));
    }
    void return_void() {}
  };
  struct promise_type : std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise> {};
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() {
    Reset();
  }

  bool Done() const {
    return !h_ || h_.done();
  }
  // Starts a task that nobody awaits (the owner keeps the Task object alive).
  void Start() {
    if (h_ && !h_.done()) h_.resume();
  }

  struct Awaiter {
    Handle h;
    bool await_ready() { return !h || h.done(); }
#ifdef TILEFALL_NO_SYMMETRIC_TRANSFER
    void await_suspend(std::coroutine_handle<> parent) {
      h.promise().continuation = parent;
      h.resume();
    }
#else
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) {
      h.promise().continuation = parent;
      return h;
    }
#endif
    auto await_resume() {
      if constexpr (!std::is_void_v<T>) return std::move(*h.promise().value);
    }
  };
  Awaiter operator co_await() && {
    return Awaiter{h_};
  }

 private:
  void Reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

}  // namespace tf
