#pragma once
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tf {

// A failure reported by a service: the integer code the callers tell apart, and a message.
struct ServiceError {
  int code = 0;
  std::string message;
};

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Outcome of a service operation: a value, or an error.
template <class T>
class Result {
 public:
  Result() = default;
  Result(ValueOf<T> v) : value_(std::move(v)) {}    // NOLINT(google-explicit-constructor)
  Result(ServiceError e) : error_(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  static Result Ok() requires std::is_void_v<T> { return Result(std::monostate{}); }

  explicit operator bool() const { return value_.has_value(); }
  bool Failed() const { return !value_.has_value(); }
  const ValueOf<T>& Value() const { return *value_; }
  ValueOf<T>& Value() { return *value_; }
  const ServiceError& Error() const { return error_; }

 private:
  std::optional<ValueOf<T>> value_;
  ServiceError error_;
};

namespace detail {
template <class T>
struct FutureState {
  std::optional<Result<T>> result;
  int nextListener = 0;
  std::vector<std::pair<int, std::function<void()>>> listeners;

  void Complete(Result<T> r) {
    if (result) return;
    result = std::move(r);
    auto ls = std::move(listeners);
    listeners.clear();
    for (auto& [id, fn] : ls) fn();
  }
  int Listen(std::function<void()> fn) {
    int id = ++nextListener;
    listeners.emplace_back(id, std::move(fn));
    return id;
  }
  void Unlisten(int id) {
    std::erase_if(listeners, [id](auto& p) { return p.first == id; });
  }
};
}  // namespace detail

// A pending result that completes on the main thread. Awaiting it inside a Task suspends the
// task; if the task is destroyed with its scene while waiting, it is never resumed.
template <class T>
class Future {
 public:
  Future() : state_(std::make_shared<detail::FutureState<T>>()) {}

  bool Done() const { return state_->result.has_value(); }
  const Result<T>& Get() const { return *state_->result; }

  // Subscribe to completion (runs at once when already complete).
  int OnComplete(std::function<void()> fn) const {
    if (Done()) {
      fn();
      return 0;
    }
    return state_->Listen(std::move(fn));
  }
  void RemoveListener(int id) const { state_->Unlisten(id); }
  // Subscribe with the result handed over. The listener holds no reference to this future, so
  // one that never completes does not keep itself alive through its own listener.
  int OnResult(std::function<void(const Result<T>&)> fn) const {
    std::weak_ptr<detail::FutureState<T>> weak = state_;
    return OnComplete([weak, fn = std::move(fn)] {
      if (auto state = weak.lock()) fn(*state->result);
    });
  }

  struct Awaiter {
    std::shared_ptr<detail::FutureState<T>> state;
    int listener = 0;
    bool await_ready() const { return state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) {
      // mutable: older libc++ (the WebAssembly build's) has no const resume().
      listener = state->Listen([this, h]() mutable {
        listener = 0;
        h.resume();
      });
    }
    Result<T> await_resume() { return *state->result; }
    ~Awaiter() {
      if (listener) state->Unlisten(listener);
    }
  };
  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  template <class U>
  friend class Promise;
  std::shared_ptr<detail::FutureState<T>> state_;
};

// The producing side of a Future. Completing it runs the listeners at once, so producers
// complete it only on the main thread (fakes from a timer, clients from the posted queue).
template <class T>
class Promise {
 public:
  Promise() = default;
  Future<T> GetFuture() const { return future_; }
  void Resolve(ValueOf<T> v) const { future_.state_->Complete(Result<T>(std::move(v))); }
  void Resolve() const requires std::is_void_v<T> { Resolve(std::monostate{}); }
  void Reject(ServiceError e) const { future_.state_->Complete(Result<T>(std::move(e))); }
  void Complete(Result<T> r) const { future_.state_->Complete(std::move(r)); }

 private:
  Future<T> future_;
};

template <class T>
Future<T> Completed(Result<T> r) {
  Promise<T> p;
  p.Complete(std::move(r));
  return p.GetFuture();
}

// Completes with the index (0 or 1) of the first of the two futures to complete. The other one
// is not cancelled; its outcome reaches no one.
template <class A, class B>
Future<int> WhenAny(const Future<A>& a, const Future<B>& b) {
  Promise<int> p;
  a.OnComplete([p] { p.Resolve(0); });
  b.OnComplete([p] { p.Resolve(1); });
  return p.GetFuture();
}

}  // namespace tf
