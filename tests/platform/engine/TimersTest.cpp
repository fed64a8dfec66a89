// Timed routines and delayed calls: game versus real time, one-frame waits, ending with the
// component or its object's deactivation, invoke by name.
#include <algorithm>

#include "tests/platform/engine/Recorder.h"

namespace enginetest {
namespace {

class Waiter : public engine::Component {
 public:
  std::vector<std::string> log;
  engine::Routine GameWait(double s) {
    log.push_back("start");
    co_await engine::WaitSeconds{s};
    log.push_back("game@" + std::to_string(static_cast<int>(GetEngine().RealTime() * 1000 + 0.5)));
  }
  engine::Routine RealWait(double s) {
    co_await engine::WaitRealSeconds{s};
    log.push_back("real@" + std::to_string(static_cast<int>(GetEngine().RealTime() * 1000 + 0.5)));
  }
  engine::Routine Frames(int n) {
    for (int i = 0; i < n; ++i) {
      log.push_back("tick" + std::to_string(GetEngine().FrameCount()));
      co_await engine::NextFrame{};
    }
    log.push_back("done");
  }
  engine::Routine Until(bool* flag) {
    co_await engine::WaitUntil{[flag] { return *flag; }};
    log.push_back("until");
  }
  engine::Routine Outer() {
    auto inner = StartRoutine(Frames(2));
    co_await engine::WaitRoutine{inner};
    log.push_back("outer");
  }
  // Two operations in a row, the status pointer reassigned between them: the wait must keep
  // each status alive while it is pending and release it afterwards.
  engine::Routine TwoOperations(std::vector<std::weak_ptr<engine::OperationStatus>>* issued) {
    auto status = std::make_shared<engine::OperationStatus>();
    issued->push_back(status);
    co_await engine::WaitOperation{status};
    log.push_back("first");
    status = std::make_shared<engine::OperationStatus>();
    issued->push_back(status);
    co_await engine::WaitOperation{status};
    log.push_back("second");
  }
};

class TimersTest : public EngineTest {
 protected:
  Waiter* MakeWaiter() {
    engine::SceneObject* o = e.CreateObject("W");
    return o->AddComponent<Waiter>();
  }
};

TEST_F(TimersTest, FirstStepRunsAtOnceAndWaitsResumeInLaterFrames) {
  Waiter* w = MakeWaiter();
  w->StartRoutine(w->Frames(2));
  EXPECT_EQ(w->log, (std::vector<std::string>{"tick0"}));
  Frames(1);
  Frames(1);
  EXPECT_EQ(w->log, (std::vector<std::string>{"tick0", "tick1", "done"}));
}

TEST_F(TimersTest, GameWaitsStopAtTimeScaleZeroAndRealWaitsDoNot) {
  Waiter* w = MakeWaiter();
  e.SetTimeScale(0);
  w->StartRoutine(w->GameWait(0.5));
  w->StartRoutine(w->RealWait(0.5));
  Frames(60);  // one real second
  EXPECT_EQ(w->log, (std::vector<std::string>{"start", "real@500"}));
  e.SetTimeScale(1);
  Frames(30);
  EXPECT_EQ(w->log.back(), "game@1500");
}

TEST_F(TimersTest, GameWaitStretchesWithTimeScale) {
  Waiter* w = MakeWaiter();
  e.SetTimeScale(0.5f);
  w->StartRoutine(w->GameWait(1.0));
  Frames(180);
  ASSERT_EQ(w->log.size(), 2u);
  EXPECT_EQ(w->log[1], "game@2000");
}

TEST_F(TimersTest, UntilAndAnotherRoutinesEnd) {
  Waiter* w = MakeWaiter();
  bool flag = false;
  w->StartRoutine(w->Until(&flag));
  w->StartRoutine(w->Outer());
  Frames(5);
  EXPECT_EQ(std::count(w->log.begin(), w->log.end(), "until"), 0);
  EXPECT_EQ(std::count(w->log.begin(), w->log.end(), "outer"), 1);
  flag = true;
  Frames(1);
  EXPECT_EQ(std::count(w->log.begin(), w->log.end(), "until"), 1);
}

TEST_F(TimersTest, OperationWaitsResumeAfterCompletionAndReleaseTheirStatus) {
  Waiter* w = MakeWaiter();
  std::vector<std::weak_ptr<engine::OperationStatus>> issued;
  w->StartRoutine(w->TwoOperations(&issued));
  Frames(3);
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_TRUE(w->log.empty());
  issued[0].lock()->done = true;
  Frames(1);
  ASSERT_EQ(w->log, std::vector<std::string>{"first"});
  ASSERT_EQ(issued.size(), 2u);
  EXPECT_TRUE(issued[0].expired());  // the first status is no longer held by anyone
  Frames(2);
  EXPECT_EQ(w->log.size(), 1u);
  issued[1].lock()->done = true;
  Frames(1);
  EXPECT_EQ(w->log, (std::vector<std::string>{"first", "second"}));
  Frames(1);
  EXPECT_TRUE(issued[1].expired());  // the routine ended and its frame was freed
}

TEST_F(TimersTest, RoutinesEndWhenStoppedDestroyedOrDeactivated) {
  Waiter* a = MakeWaiter();
  Waiter* b = MakeWaiter();
  Waiter* c = MakeWaiter();
  auto h = a->StartRoutine(a->GameWait(0.1));
  b->StartRoutine(b->GameWait(0.1));
  c->StartRoutine(c->GameWait(0.1));
  a->StopRoutine(h);
  engine::Ref<Waiter> bRef = b->HandleAs<Waiter>();
  e.Destroy(&b->Object());
  c->Object().SetActive(false);
  EXPECT_EQ(e.Stats().routines, 1u);  // b's ends only when it is gone
  Frames(30);
  EXPECT_FALSE(bRef);
  EXPECT_EQ(a->log, (std::vector<std::string>{"start"}));
  EXPECT_EQ(c->log, (std::vector<std::string>{"start"}));
  EXPECT_EQ(e.Stats().routines, 0u);
  // Reactivating does not resume an ended routine.
  c->Object().SetActive(true);
  Frames(30);
  EXPECT_EQ(c->log, (std::vector<std::string>{"start"}));
}

TEST_F(TimersTest, RoutineOnInactiveObjectDoesNotStart) {
  Waiter* w = MakeWaiter();
  w->Object().SetActive(false);
  auto h = w->StartRoutine(w->Frames(3));
  EXPECT_FALSE(h);
  EXPECT_TRUE(w->log.empty());
}

TEST_F(TimersTest, InvokeByNameRunsTwiceAndCancelStopsAll) {
  Waiter* w = MakeWaiter();
  w->Invoke("Beep", 0.2, [w] { w->log.push_back("beep"); });
  w->Invoke("Beep", 0.2, [w] { w->log.push_back("beep"); });
  w->Invoke("Other", 0.2, [w] { w->log.push_back("other"); });
  EXPECT_TRUE(w->IsInvoking("Beep"));
  EXPECT_NEAR(w->InvokeDueIn("Beep").value_or(-1), 0.2, 1e-6);
  EXPECT_FALSE(w->InvokeDueIn("Nothing"));
  Frames(6);
  EXPECT_NEAR(w->InvokeDueIn("Beep").value_or(-1), 0.1, 1e-6);
  Frames(5);
  EXPECT_TRUE(w->log.empty());
  Frames(1);  // 12 frames of 1/60 s = 0.2 s
  EXPECT_EQ(w->log, (std::vector<std::string>{"beep", "beep", "other"}));
  w->log.clear();
  w->Invoke("Beep", 0.1, [w] { w->log.push_back("beep"); });
  w->Invoke("Beep", 0.3, [w] { w->log.push_back("beep"); });
  EXPECT_NEAR(w->InvokeDueIn("Beep").value_or(-1), 0.1, 1e-6);  // the first of the two
  w->CancelInvoke("Beep");
  EXPECT_FALSE(w->IsInvoking("Beep"));
  EXPECT_FALSE(w->InvokeDueIn("Beep"));
  Frames(30);
  EXPECT_TRUE(w->log.empty());
}

TEST_F(TimersTest, InvokeSurvivesDeactivationAndDiesWithItsComponent) {
  Waiter* a = MakeWaiter();
  Waiter* b = MakeWaiter();
  std::vector<std::string> out;
  a->Invoke("X", 0.1, [&out] { out.push_back("a"); });
  b->Invoke("X", 0.1, [&out] { out.push_back("b"); });
  a->Object().SetActive(false);
  e.Destroy(b);
  Frames(12);
  EXPECT_EQ(out, (std::vector<std::string>{"a"}));
  EXPECT_EQ(e.Stats().delayedCalls, 0u);
}

TEST_F(TimersTest, InvokeUsesGameTime) {
  Waiter* w = MakeWaiter();
  e.SetTimeScale(0);
  w->Invoke("X", 0.05, [w] { w->log.push_back("x"); });
  Frames(120);
  EXPECT_TRUE(w->log.empty());
  e.SetTimeScale(1);
  Frames(4);
  EXPECT_EQ(w->log.size(), 1u);
}

TEST_F(TimersTest, RoutinesAndDelayedCallsRunInStartOrder) {
  Waiter* w = MakeWaiter();
  std::vector<std::string> out;
  w->Invoke("First", 0.1, [&out] { out.push_back("invoke1"); });
  struct R {
    static engine::Routine Run(std::vector<std::string>* o) {
      co_await engine::WaitSeconds{0.1};
      o->push_back("routine");
    }
  };
  w->StartRoutine(R::Run(&out));
  w->Invoke("Second", 0.1, [&out] { out.push_back("invoke2"); });
  Frames(12);
  EXPECT_EQ(out, (std::vector<std::string>{"invoke1", "routine", "invoke2"}));
}

// A routine whose locals report when the routine ends: by returning or by being stopped.
struct EndNote {
  std::vector<std::string>* out;
  std::string name;
  ~EndNote() { out->push_back("end " + name); }
};

engine::Routine Ticker(std::vector<std::string>* out, std::string name, int ticks) {
  EndNote note{out, name};
  for (int i = 0; ticks < 0 || i < ticks; ++i) {
    co_await engine::NextFrame{};
    out->push_back(name);
  }
}

TEST_F(TimersTest, TearingDownManyRoutinesStopsEachOnceInOrderAndKeepsTheOthersRunning) {
  // Three kinds of owners side by side: torn down with their objects, stopped by hand, and
  // kept; each with routines started interleaved with the others'.
  std::vector<std::string> out;
  std::vector<Waiter*> doomed, kept;
  engine::SceneObject* doomedRoot = e.CreateObject("Doomed");
  for (int i = 0; i < 40; ++i) {
    engine::SceneObject* o = e.CreateObject("D" + std::to_string(i));
    o->SetParent(doomedRoot);
    doomed.push_back(o->AddComponent<Waiter>());
    kept.push_back(MakeWaiter());
  }
  Waiter* manual = MakeWaiter();
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 40; ++i) {
      std::string tag = std::to_string(i) + "." + std::to_string(r);
      doomed[i]->StartRoutine(Ticker(&out, "d" + tag, -1));
      kept[i]->StartRoutine(Ticker(&out, "k" + tag, 3));
    }
  for (int r = 0; r < 3; ++r) manual->StartRoutine(Ticker(&out, "m" + std::to_string(r), -1));
  EXPECT_EQ(e.Stats().routines, 40u * 2 * 2 + 3);

  manual->StopAllRoutines();
  EXPECT_EQ(out, (std::vector<std::string>{"end m0", "end m1", "end m2"}));
  out.clear();
  e.DestroyObjectsNow({doomedRoot}, true);
  // Component by component in the tree's order, each one's routines in start order.
  std::vector<std::string> ends;
  for (int i = 0; i < 40; ++i)
    for (int r = 0; r < 2; ++r)
      ends.push_back("end d" + std::to_string(i) + "." + std::to_string(r));
  EXPECT_EQ(out, ends);
  EXPECT_EQ(e.Stats().routines, 40u * 2);
  manual->StopAllRoutines();  // nothing left to stop: no second end
  EXPECT_EQ(out.size(), ends.size());

  // The kept routines resume in start order, frame after frame, and end once.
  out.clear();
  Frames(1);
  std::vector<std::string> tick;
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 40; ++i) tick.push_back("k" + std::to_string(i) + "." + std::to_string(r));
  EXPECT_EQ(out, tick);
  Frames(3);
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& s) { return s.rfind("end", 0) == 0; }),
            80);
  EXPECT_EQ(e.Stats().routines, 0u);
}

TEST_F(TimersTest, ManyShortRoutinesOfOneComponentLeaveOnlyTheLiveOnesToStop) {
  // Routines that end by themselves are forgotten by their component: stopping all of them
  // later touches the live ones only, and handles of ended routines stay harmless.
  Waiter* w = MakeWaiter();
  std::vector<std::string> out;
  std::vector<engine::RoutineHandle> ended;
  for (int i = 0; i < 100; ++i) {
    ended.push_back(w->StartRoutine(Ticker(&out, "s" + std::to_string(i), 1)));
    Frames(2);
  }
  auto live1 = w->StartRoutine(Ticker(&out, "live1", -1));
  auto live2 = w->StartRoutine(Ticker(&out, "live2", -1));
  for (auto h : ended) {
    EXPECT_FALSE(e.IsRoutineAlive(h));
    w->StopRoutine(h);
  }
  EXPECT_TRUE(e.IsRoutineAlive(live1));
  EXPECT_TRUE(e.IsRoutineAlive(live2));
  EXPECT_EQ(e.Stats().routines, 2u);
  out.clear();
  w->StopAllRoutines();
  EXPECT_EQ(out, (std::vector<std::string>{"end live1", "end live2"}));
  EXPECT_FALSE(e.IsRoutineAlive(live1));
  // The component starts routines again after stopping all.
  auto again = w->StartRoutine(Ticker(&out, "again", 1));
  EXPECT_TRUE(e.IsRoutineAlive(again));
  Frames(2);
  EXPECT_FALSE(e.IsRoutineAlive(again));
  EXPECT_EQ(out.back(), "end again");
}

TEST_F(TimersTest, ARoutineStoppingItsOwnComponentsRoutinesEndsAfterItsStep) {
  Waiter* w = MakeWaiter();
  std::vector<std::string> out;
  w->StartRoutine(Ticker(&out, "other", -1));
  struct S {
    static engine::Routine StopAll(Waiter* w, std::vector<std::string>* out) {
      EndNote note{out, "self"};
      co_await engine::NextFrame{};
      w->StopAllRoutines();
      out->push_back("after stop");
      co_await engine::NextFrame{};
      out->push_back("never");
    }
  };
  w->StartRoutine(S::StopAll(w, &out));
  Frames(1);
  EXPECT_EQ(out, (std::vector<std::string>{"other", "end other", "after stop", "end self"}));
  Frames(3);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(e.Stats().routines, 0u);
}

TEST_F(TimersTest, QueuedWorkRunsAtTheNextFrameNotInsideThePost) {
  bool ran = false;
  e.Queue().Post([&] { ran = true; });
  EXPECT_FALSE(ran);
  Frames(1);
  EXPECT_TRUE(ran);
  int later = 0;
  e.Queue().PostAfterRealSeconds(0.5, [&] { ++later; });
  Frames(29);
  EXPECT_EQ(later, 0);
  Frames(1);
  EXPECT_EQ(later, 1);
}

// Delayed posts of different lengths, posted before and after others are waiting or have run:
// each runs in the first frame at or after its time, in due order, and a post without delay
// runs at the next frame even while later ones wait.
TEST_F(TimersTest, QueuedWorkRunsAtItsTimeWhateverWasPostedBeforeOrAfter) {
  std::vector<std::string> out;
  auto post = [&](double s, std::string name) {
    if (s == 0)
      e.Queue().Post([&out, name] { out.push_back(name); });
    else
      e.Queue().PostAfterRealSeconds(s, [&out, name] { out.push_back(name); });
  };
  post(1.0, "long");
  Frames(3);
  post(0.25, "short");  // sooner than the waiting one, posted after it
  post(0, "now");
  Frames(1);
  EXPECT_EQ(out, (std::vector<std::string>{"now"}));
  Frames(15);  // 0.25 s after the post, counted from the frame it was posted in
  EXPECT_EQ(out, (std::vector<std::string>{"now", "short"}));
  post(0.1, "again");
  Frames(42);  // to 1.0 s after "long" was posted
  EXPECT_EQ(out, (std::vector<std::string>{"now", "short", "again", "long"}));
  Frames(60);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(e.Queue().Pending(), 0u);
  post(0.05, "late");  // the queue empty for a while, then a post
  Frames(2);
  EXPECT_EQ(out.size(), 4u);
  Frames(1);
  EXPECT_EQ(out.back(), "late");
}

}  // namespace
}  // namespace enginetest
