// Game-time calls and routines against the time scale, real-time timers, and coroutine tasks
// that wait for services: when they resume, and that nothing resumes into a scene that is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EngineHarness.h"
#include "platform/task/Future.h"

namespace tf {
namespace {

using test::EngineHarness;
using test::kFrame;
using test::ObjectJson;
using test::SceneJson;

// WhenAny's value is the position of the winner in the argument list, not the winner's own result:
// b is second, so it yields 1. It also lets futures of different types race. The later
// a.Resolve(5) must neither change that index nor complete the future a second time.
TEST(WhenAny, FirstToCompleteWinsAndTheLoserIsDropped) {
  Promise<int> a;
  Promise<void> b;
  auto any = WhenAny(a.GetFuture(), b.GetFuture());
  EXPECT_FALSE(any.Done());
  b.Resolve();
  ASSERT_TRUE(any.Done());
  EXPECT_EQ(any.Get().Value(), 1);
  a.Resolve(5);
  EXPECT_EQ(any.Get().Value(), 1);
}

// What the test components did, kept outside them so that it outlives their scene.
std::vector<std::string> journal;

// Records the real time at which its delayed calls and routine steps run.
class Clocked : public Component {
 public:
  static void Reflect(TypeBuilder<Clocked>&) {}
  // Notes real time, not game time, because the tests measure how long a game-time delay really
  // lasted.
  void Fire() { firedAtMs.push_back(Time().RealTimeMs()); }
  // Each wait starts in the frame in which the one before it ended, so the overshoot of a wait
  // shifts the later firings. Tests must compare neighbouring firings, not distances from the
  // start.
  Routine FireAfterEachWait(double seconds, int steps) {
    for (int i = 0; i < steps; ++i) {
      co_await WaitForSeconds{seconds};
      Fire();
    }
  }
  std::vector<double> firedAtMs;
};

// Waits for services from tasks, and notes each step with the frame it ran in.
class Waiter : public Component {
 public:
  static void Reflect(TypeBuilder<Waiter>&) {}
  // An entry per frame, so that the journal shows whether a task resumed before or after the
  // updates of its frame, and whether the component still ran at all.
  void Update() override { Note("update"); }

  // Entries read like "resumed 6", with a space before the frame number. The Race test finds
  // resumes by the prefix "resumed ", which "inner resumed 6" does not match, so changed wording
  // or spacing here breaks that count.
  void Note(const std::string& what) {
    journal.push_back(what + " " + std::to_string(Time().FrameCount()));
  }

  // The future is taken by value, so the coroutine frame keeps its own copy across the wait. After
  // the wait the steps use members and Time(), which are valid only while the component lives; a
  // resume after its destruction would touch a dead object.
  Task<> AwaitFuture(Future<int> future) {
    Note("started");
    Result<int> r = co_await future;
    Note("resumed");
    resumedOn = std::this_thread::get_id();
    value = r.Value();
    // Written as the last step, so the key tells a test that the task ran to its end. It can be
    // read through the harness after the component is gone.
    Store().SetInt("resumed", value);
  }
  // The inner half of the nested wait. It returns the length of the user id and reads the user
  // without testing for failure, so it suits tests in which sign-in succeeds.
  Task<int> SignInThenCount() {
    Result<AuthUser> user = co_await Auth().SignInAnonymouslyAsync();
    Note("inner resumed");
    co_return static_cast<int>(user.Value().userId.size());
  }
  // Two coroutines are suspended here: this one waits for the inner task, which waits for the
  // service. The service's answer must wake both in turn, within one frame.
  Task<> AwaitNestedTask() {
    Note("started");
    int n = co_await SignInThenCount();
    Note("resumed");
    Store().SetInt("resumed", n);
  }
  // The race: an operation against a real-time timer.
  Task<> RaceSignIn(double timeoutMs) {
    // The operation is kept in a named future because WhenAny gives back only an index; the user
    // has to be read from op afterwards.
    Note("started");
    Future<AuthUser> op = Auth().SignInAnonymouslyAsync();
    Result<int> winner = co_await WhenAny(op, engine().Timers().Delay(timeoutMs));
    Note("resumed");
    // 0 means the sign-in won, 1 the timer, after the order of the arguments above.
    value = winner.Value();
    // Guarded because op has no result yet when the timer wins.
    if (value == 0) userId = op.Get().Value().userId;
    Store().SetInt("resumed", value);
  }

  // -1 stands for "not resumed yet"; the Race test runs frames until this is 0 or more, so a task
  // must not store a negative result.
  int value = -1;
  std::string userId;
  std::thread::id resumedOn;
};

class TimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal is global and would otherwise carry entries over from an earlier test in the
    // same process. The components must be registered before a test loads a scene whose JSON names
    // their types.
    journal.clear();
    h.registry.Register<Clocked>("Clocked");
    h.registry.Register<Waiter>("Waiter");
  }
  // Runs frames until `done` or `seconds` of frames have passed.
  template <class F>
  void RunFor(double seconds, F done) {
    // Rounding keeps a quotient that falls just below a whole number from losing a frame. The
    // condition is tested before each frame, so the run stops right after the frame that fulfils
    // it, and real time then still reads as that frame's time.
    for (int i = 0; i < static_cast<int>(std::lround(seconds / kFrame)) && !done(); ++i)
      h.Frames(1);
  }
  void RunFor(double seconds) {
    RunFor(seconds, [] { return false; });
  }

  EngineHarness h;
};

// ---- game time: delayed calls and routines ----

enum class Mechanism { Invoke, Routine };

// For Invoke, steps must be 1: that branch of the test schedules a single call and does not look
// at steps, while the final count is compared with it.
struct DelayCase {
  const char* name;
  Mechanism mechanism;
  float scale;
  double delaySeconds;
  int steps;  // waits in a row (routines)
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then show the case name instead of raw bytes.
void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << c.name;
}

class GameTimeDelay : public TimeFixture, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(GameTimeDelay, EachWaitLastsItsDelayDividedByTheTimeScale) {
  const DelayCase& c = GetParam();
  h.Load("Clock.json", SceneJson({ObjectJson("Clock", {{{"type", "Clocked"}}})}));
  auto& clock = h.Get<Clocked>("Clock");
  // Set before the delay starts, so the whole delay runs at this scale.
  h.time.SetTimeScale(c.scale);
  const double startMs = h.time.RealTimeMs();
  if (c.mechanism == Mechanism::Invoke)
    clock.Invoke(&Clocked::Fire, c.delaySeconds);
  else
    clock.StartRoutine(clock.FireAfterEachWait(c.delaySeconds, c.steps));

  // Real seconds, well past the longest expected wait of 2 s. At scale 0 the condition is never
  // met and the full 10 s run, which gives a wrong firing time to show itself.
  const double horizon = 10;
  RunFor(horizon, [&] { return static_cast<int>(clock.firedAtMs.size()) == c.steps; });

  // Must return before the expected time is worked out, since that divides by the scale.
  if (c.scale == 0) {
    EXPECT_TRUE(clock.firedAtMs.empty()) << "game time stands still at scale 0";
    return;
  }
  ASSERT_EQ(clock.firedAtMs.size(), static_cast<size_t>(c.steps));
  // A wait ends in the first frame at or after its due time; the next wait starts from there.
  const double expectedMs = c.delaySeconds / c.scale * 1000;
  // Moves on to each actual firing, so the lateness of one wait is not charged to the next and the
  // tolerance stays at one frame per wait. With three waits of 0.2 s at 1.3, each gap is checked
  // against about 153.8 ms.
  double previousMs = startMs;
  for (double firedMs : clock.firedAtMs) {
    // The 1e-3 ms allows for rounding in summed frame times and in the float scale.
    EXPECT_GE(firedMs - previousMs, expectedMs - 1e-3);
    EXPECT_LT(firedMs - previousMs, expectedMs + kFrame * 1000 + 1e-3);
    previousMs = firedMs;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, GameTimeDelay,
    ::testing::Values(DelayCase{"InvokeAtNormalSpeed", Mechanism::Invoke, 1, 2, 1},
                      DelayCase{"InvokeSpedUp", Mechanism::Invoke, 1.3f, 2, 1},
                      DelayCase{"InvokeSlowed", Mechanism::Invoke, 0.5f, 1, 1},
                      DelayCase{"InvokeStopped", Mechanism::Invoke, 0, 2, 1},
                      DelayCase{"RoutineAtNormalSpeed", Mechanism::Routine, 1, 2, 1},
                      DelayCase{"RoutineSpedUp", Mechanism::Routine, 1.3f, 2, 1},
                      DelayCase{"RoutineStopped", Mechanism::Routine, 0, 2, 1},
                      DelayCase{"RoutineStepsSpedUp", Mechanism::Routine, 1.3f, 0.2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

class GameTimePause : public TimeFixture, public ::testing::WithParamInterface<Mechanism> {};

// Uses up 1 s of a 2 s delay, stops time, then lets the other second pass at 1.3. That should take
// 1 / 1.3 * 1000, about 769 ms, which holds only if the remainder is kept in game seconds.
TEST_P(GameTimePause, APauseHoldsTheRemainingDelayUntilTimeRunsAgain) {
  h.Load("Clock.json", SceneJson({ObjectJson("Clock", {{{"type", "Clocked"}}})}));
  auto& clock = h.Get<Clocked>("Clock");
  if (GetParam() == Mechanism::Invoke)
    clock.Invoke(&Clocked::Fire, 2);
  else
    clock.StartRoutine(clock.FireAfterEachWait(2, 1));

  RunFor(1);  // half of the delay at scale 1
  h.time.SetTimeScale(0);
  // Longer than the second that remains, so a delay that counted real time would fire here.
  RunFor(3);
  EXPECT_TRUE(clock.firedAtMs.empty());
  // Brings back the scale from before the stop, which was 1. Changing to 1.3 afterwards shows that
  // the delay follows the scale of the moment, not the one it was started under.
  h.time.ResumeTimeScale();
  EXPECT_EQ(h.time.TimeScale(), 1);
  h.time.SetTimeScale(1.3f);
  const double resumedMs = h.time.RealTimeMs();
  RunFor(2, [&] { return !clock.firedAtMs.empty(); });
  ASSERT_EQ(clock.firedAtMs.size(), 1u);
  const double remainingMs = 1 / 1.3 * 1000;
  EXPECT_NEAR(clock.firedAtMs[0] - resumedMs, remainingMs, kFrame * 1000 + 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, GameTimePause,
                         ::testing::Values(Mechanism::Invoke, Mechanism::Routine),
                         [](const auto& info) {
                           return info.param == Mechanism::Invoke ? "Invoke" : "Routine";
                         });

// ---- real time ----

class RealTimeTimer : public TimeFixture, public ::testing::WithParamInterface<float> {};

// Tests both forms of the timer, the callback of After and the future of Delay, with equal times.
// They must ignore the scale, even 0.
TEST_P(RealTimeTimer, FiresAfterItsMillisecondsWhateverTheTimeScale) {
  h.Load("Clock.json", SceneJson({ObjectJson("Clock", {{{"type", "Clocked"}}})}));
  h.time.SetTimeScale(GetParam());
  const double startMs = h.time.RealTimeMs();
  // Negative until the callback runs, since a real time is never below 0 here.
  double firedMs = -1;
  h.engine().Timers().After(5000, [&] { firedMs = h.time.RealTimeMs(); });
  bool delayDone = false;
  h.engine().Timers().Delay(5000).OnComplete([&] { delayDone = true; });

  // Stops 100 ms short of the due time to catch early firing; the next run reaches 5.1 s at most.
  RunFor(4.9);
  EXPECT_LT(firedMs, 0) << "fired early at scale " << GetParam();
  RunFor(0.2, [&] { return firedMs >= 0; });
  ASSERT_GE(firedMs, 0) << "never fired at scale " << GetParam();
  EXPECT_GE(firedMs - startMs, 5000 - 1e-3);
  EXPECT_LT(firedMs - startMs, 5000 + kFrame * 1000 + 1e-3);
  // The run above ends in the frame in which After fired, so this also demands that Delay
  // completed no later than that frame.
  EXPECT_TRUE(delayDone);
}

INSTANTIATE_TEST_SUITE_P(Scales, RealTimeTimer, ::testing::Values(0.0f, 1.0f, 1.3f),
                         [](const auto& info) {
                           // The names follow the position in the Values list, so reordering the
                           // scales means reordering these too.
                           return info.index == 0   ? "Stopped"
                                  : info.index == 1 ? "Normal"
                                                    : "SpedUp";
                         });

// ---- tasks ----

TEST_F(TimeFixture, ATaskRunsToItsFirstWaitAndResumesAfterTheUpdatesOfTheFrameItsServiceAnswers) {
  h.Load("Wait.json", SceneJson({ObjectJson("Waiter", {{{"type", "Waiter"}}})}));
  auto& waiter = h.Get<Waiter>("Waiter");
  // Must come before StartTask, because the task makes its request while StartTask is still
  // running.
  h.fakes.auth.SetDelayMs(100);
  waiter.StartTask(waiter.AwaitNestedTask());
  ASSERT_EQ(journal, std::vector<std::string>{"started 0"}) << "runs at once up to its wait";

  // The key is set after the last journal entry, so the journal is complete when this stops.
  RunFor(1, [&] { return h.store.HasKey("resumed"); });
  ASSERT_TRUE(h.store.HasKey("resumed"));
  // The answer comes in the first frame in which 100 ms of real time have passed: frame 6.
  const std::vector<std::string> expected = {"started 0", "update 1",        "update 2",
                                             "update 3",  "update 4",        "update 5",
                                             "update 6",  "inner resumed 6", "resumed 6"};
  // In frame 6 the update comes first, then the inner task, then the one waiting for it: tasks
  // resume after the updates, and the nested resume costs no extra frame.
  EXPECT_EQ(journal, expected);
}

TEST_F(TimeFixture, ACompletionPostedByAWorkerThreadResumesTheTaskOnTheMainThreadInAFrame) {
  h.Load("Wait.json", SceneJson({ObjectJson("Waiter", {{{"type", "Waiter"}}})}));
  auto& waiter = h.Get<Waiter>("Waiter");
  Promise<int> promise;
  waiter.StartTask(waiter.AwaitFuture(promise.GetFuture()));

  // The lambda holds a copy of the promise, and resolving the copy completes the future the task
  // already waits on.
  std::function<void()> complete = [promise] { promise.Resolve(42); };
  std::thread worker([&] { h.posted.Post(std::move(complete)); });
  // Joining first means the completion has certainly been posted. The unchanged value below then
  // shows that it waits for a frame, not that the worker was slow.
  worker.join();
  EXPECT_EQ(waiter.value, -1) << "a posted completion waits for the frame";

  h.Frames(1);
  EXPECT_EQ(waiter.value, 42);
  EXPECT_EQ(waiter.resumedOn, std::this_thread::get_id());
  EXPECT_EQ(journal.back(), "resumed 1");
}

// ---- tasks whose scene or object ends before the service answers ----

enum class Ending { LoadSceneNow, LoadSceneInAFrame, DestroyObject };
enum class Await { Future, NestedTask, Race };

// The cases cover all nine pairs of three endings and three kinds of wait.
struct EndingCase {
  const char* name;
  Ending ending;
  Await await;
};
void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class TaskEnding : public TimeFixture, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(TaskEnding, NothingResumesAfterItsOwnerIsGoneWhileTheRequestRunsToItsEnd) {
  const EndingCase& c = GetParam();
  Json first = SceneJson({ObjectJson("Waiter", {{{"type", "Waiter"}}})});
  Json second = SceneJson({ObjectJson("Other")});
  // The position in this list is the scene's index: 0 is the scene with the waiter, 1 the one
  // without.
  h.SetBuildList({{"First.json", first}, {"Second.json", second}});
  h.engine().LoadSceneNow(0);
  // This reference dangles once the ending below has happened, so nothing after that switch may
  // use it.
  auto& waiter = h.Get<Waiter>("Waiter");

  // Far longer than the few frames before the ending, so the request is still open when its owner
  // goes.
  h.fakes.auth.SetDelayMs(1000);
  Promise<int> unanswered;  // completed by the test after the owner is gone
  switch (c.await) {
    case Await::Future:
      waiter.StartTask(waiter.AwaitFuture(unanswered.GetFuture()));
      break;
    case Await::NestedTask:
      waiter.StartTask(waiter.AwaitNestedTask());
      break;
    case Await::Race:
      waiter.StartTask(waiter.RaceSignIn(5000));
      break;
  }
  h.Frames(3);

  switch (c.ending) {
    case Ending::LoadSceneNow:
      h.engine().LoadSceneNow(1);
      break;
    case Ending::LoadSceneInAFrame:
      // LoadScene takes effect during a frame, unlike LoadSceneNow, so a frame must run before the
      // waiter is looked up. Destroy is given a frame likewise.
      h.engine().Scenes().LoadScene(1);
      h.Frames(1);
      break;
    case Ending::DestroyObject:
      h.scene().Destroy(waiter.gameObject, 0);
      h.Frames(1);
      break;
  }
  ASSERT_EQ(h.scene().FindAny("Waiter"), nullptr);
  // Copied after the ending, because the frame that carries it out may still add an update entry.
  const std::vector<std::string> before = journal;

  unanswered.Resolve(7);
  RunFor(6);  // past the service's answer and the race's timer

  EXPECT_EQ(journal, before) << "a step ran after its component was gone";
  EXPECT_FALSE(h.store.HasKey("resumed"));
  // A signed-in user proves that the service did answer in those 6 s. Without this, a dropped
  // request would pass the checks above just as well.
  if (c.await != Await::Future) {
    EXPECT_TRUE(h.fakes.auth.CurrentUser().has_value()) << "the request itself was dropped";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TaskEnding,
    ::testing::Values(EndingCase{"FutureThenLoadSceneNow", Ending::LoadSceneNow, Await::Future},
                      EndingCase{"NestedThenLoadSceneNow", Ending::LoadSceneNow, Await::NestedTask},
                      EndingCase{"RaceThenLoadSceneNow", Ending::LoadSceneNow, Await::Race},
                      EndingCase{"FutureThenLoadInFrame", Ending::LoadSceneInAFrame, Await::Future},
                      EndingCase{"NestedThenLoadInFrame", Ending::LoadSceneInAFrame,
                                 Await::NestedTask},
                      EndingCase{"RaceThenLoadInFrame", Ending::LoadSceneInAFrame, Await::Race},
                      EndingCase{"FutureThenDestroy", Ending::DestroyObject, Await::Future},
                      EndingCase{"NestedThenDestroy", Ending::DestroyObject, Await::NestedTask},
                      EndingCase{"RaceThenDestroy", Ending::DestroyObject, Await::Race}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the race of an operation against a 5000 ms timer ----

struct RaceCase {
  const char* name;
  double operationMs;  // infinity: the service never answers
  float scale;
  // The index from WhenAny: 0 for the sign-in, 1 for the timer. The expected time is the smaller
  // of operationMs and 5000, in real milliseconds whatever the scale.
  int winner;
  double resumedAtMs;
};
void PrintTo(const RaceCase& c, std::ostream* os) {
  *os << c.name;
}

class Race : public TimeFixture, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(Race, TheFirstToCompleteResumesTheTaskOnceAndTheLoserRunsOnToNoOne) {
  const RaceCase& c = GetParam();
  h.Load("Wait.json", SceneJson({ObjectJson("Waiter", {{{"type", "Waiter"}}})}));
  auto& waiter = h.Get<Waiter>("Waiter");
  h.time.SetTimeScale(c.scale);
  if (std::isinf(c.operationMs))
    h.fakes.auth.SetHang(true);
  else
    h.fakes.auth.SetDelayMs(c.operationMs);
  const double startMs = h.time.RealTimeMs();
  waiter.StartTask(waiter.RaceSignIn(5000));

  // Ends in the frame of the resume, so the clock read below is the time of that resume.
  RunFor(10, [&] { return waiter.value >= 0; });
  ASSERT_EQ(waiter.value, c.winner);
  EXPECT_NEAR(h.time.RealTimeMs() - startMs, c.resumedAtMs, kFrame * 1000 + 1e-3);
  EXPECT_EQ(waiter.userId.empty(), c.winner != 0);

  // In the 8000 ms cases the sign-in answers about 3 s into this run, and a second resume would
  // then show in the journal.
  RunFor(10);  // the loser completes too, if it ever does
  int resumes = 0;
  // rfind from position 0 tests for a prefix, and the comparison adds 1 for a match.
  for (auto& e : journal) resumes += e.rfind("resumed ", 0) == 0;
  EXPECT_EQ(resumes, 1);
  EXPECT_EQ(waiter.value, c.winner);
  // The losing operation was not cancelled: a late sign-in still signs the player in.
  EXPECT_EQ(h.fakes.auth.CurrentUser().has_value(), !std::isinf(c.operationMs));
}

constexpr double kNever = std::numeric_limits<double>::infinity();
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Race,
    ::testing::Values(RaceCase{"OperationFirst", 1000, 1, 0, 1000},
                      RaceCase{"TimerFirst", 8000, 1, 1, 5000},
                      RaceCase{"TimerFirstWhileGameTimeStands", 8000, 0, 1, 5000},
                      RaceCase{"TimerFirstWhenTheServiceNeverAnswers", kNever, 1.3f, 1, 5000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tf
