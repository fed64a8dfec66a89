// The engine calls OnFrame only on components that have their own: a component with the base
// version is dropped from the list after its first frame. Dropping must keep the others in
// creation order, also around destroyed and newly added components.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

std::vector<std::string> calls;

class Ticker : public engine::Component {
 public:
  explicit Ticker(std::string n) : name(std::move(n)) {}
  void OnFrame() override { calls.push_back(name); }
  std::string name;
};

class Quiet : public engine::Component {};  // the base OnFrame

TEST(FrameHookList, OnlyOwnOnFrameHooksRunInCreationOrder) {
  engine::Console::SetStdout(false);
  calls.clear();
  engine::Engine e;
  engine::SceneObject* a = e.CreateObject("A");
  a->AddComponent<Ticker>("a1");
  a->AddComponent<Quiet>();
  engine::SceneObject* b = e.CreateObject("B");
  b->AddComponent<Quiet>();
  b->AddComponent<Ticker>("b1");
  engine::SceneObject* c = e.CreateObject("C");
  c->AddComponent<Ticker>("c1");

  for (int i = 0; i < 2; ++i) e.Frame(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "c1", "a1", "b1", "c1"}));

  calls.clear();
  e.Destroy(b);
  e.CreateObject("D")->AddComponent<Ticker>("d1");
  e.Frame(1.0 / 60);  // b1 is destroying from the call on: skipped, then removed
  e.Frame(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "c1", "d1", "a1", "c1", "d1"}));

  calls.clear();
  c->SetActive(false);
  e.Frame(1.0 / 60);
  c->SetActive(true);
  e.Frame(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "d1", "a1", "c1", "d1"}));
}

TEST(FrameHookList, ComponentsThatStartLateRunInCreationOrder) {
  // A hook on an object that starts inactive is not walked while it waits, and once its
  // object is active it runs in its creation place, before hooks created after it.
  engine::Console::SetStdout(false);
  calls.clear();
  engine::Engine e;
  engine::SceneObject* late = e.CreateObject("Late");
  late->SetActive(false);
  late->AddComponent<Ticker>("late");
  e.CreateObject("A")->AddComponent<Ticker>("a1");
  engine::SceneObject* lateChild = e.CreateObject("LateChild", late);
  lateChild->AddComponent<Ticker>("child");
  e.CreateObject("B")->AddComponent<Ticker>("b1");
  e.Frame(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));

  calls.clear();
  late->SetActive(true);
  e.Frame(1.0 / 60);
  e.CreateObject("C")->AddComponent<Ticker>("c1");
  e.Frame(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"late", "a1", "child", "b1", "late", "a1", "child",
                                             "b1", "c1"}));

  calls.clear();
  e.Destroy(lateChild);
  e.Frame(1.0 / 60);
  e.Frame(1.0 / 60);
  EXPECT_EQ(calls, (std::vector<std::string>{"late", "a1", "b1", "c1", "late", "a1", "b1", "c1"}));
}

// Acts once (when armed) from its OnFrame, after recording itself as t1.
class Actor : public engine::Component {
 public:
  using Act = std::function<void(engine::Engine&, std::vector<engine::SceneObject*>&)>;
  Actor(std::vector<engine::SceneObject*>* objs, Act act) : objs_(objs), act_(std::move(act)) {}
  void OnFrame() override {
    calls.push_back("t1");
    if (!armed) return;
    armed = false;
    act_(GetEngine(), *objs_);  // nothing of this component is used after the act
  }
  static inline bool armed = false;

 private:
  std::vector<engine::SceneObject*>* objs_;
  Act act_;
};

// A hook that changes what runs, in the middle of the frame's walk: the hooks after it see the
// change at once, those before it from the next frame, as a walk over every hook in creation
// order checking each one at its turn would do. Objects 0-4 carry hooks t0-t4 (object 4 starts
// inactive and joins before the case); t1 acts once, in the second frame.
TEST(FrameHookList, ChangesMadeByAHookDuringTheWalk) {
  engine::Console::SetStdout(false);
  struct Case {
    const char* label;
    std::function<void(engine::Engine&, std::vector<engine::SceneObject*>&)> act;
    std::vector<std::string> frame, next;  // calls in the acting frame and the one after
  };
  using Objs = std::vector<engine::SceneObject*>;
  const Case cases[] = {
      {"deactivates a later object",
       [](engine::Engine&, Objs& o) { o[3]->SetActive(false); },
       {"t0", "t1", "t2", "t4"},
       {"t0", "t1", "t2", "t4"}},
      {"deactivates an earlier object",
       [](engine::Engine&, Objs& o) { o[0]->SetActive(false); },
       {"t0", "t1", "t2", "t3", "t4"},
       {"t1", "t2", "t3", "t4"}},
      {"deactivates its own object",
       [](engine::Engine&, Objs& o) { o[1]->SetActive(false); },
       {"t0", "t1", "t2", "t3", "t4"},
       {"t0", "t2", "t3", "t4"}},
      {"activates a later started object",
       [](engine::Engine&, Objs& o) { o[5]->SetActive(true); },
       {"t0", "t1", "t2", "t3", "t4", "t5"},
       {"t0", "t1", "t2", "t3", "t4", "t5"}},
      {"activates an earlier started object",
       [](engine::Engine&, Objs& o) { o[6]->SetActive(true); },
       {"t0", "t1", "t2", "t3", "t4"},
       {"t6", "t0", "t1", "t2", "t3", "t4"}},
      {"destroys a later object",
       [](engine::Engine& e, Objs& o) { e.Destroy(o[2]); },
       {"t0", "t1", "t3", "t4"},
       {"t0", "t1", "t3", "t4"}},
      {"destroys a later object at once (as a scene replaced at once does)",
       [](engine::Engine& e, Objs& o) { e.DestroyObjectsNow({o[2]}, true); },
       {"t0", "t1", "t3", "t4"},
       {"t0", "t1", "t3", "t4"}},
      {"destroys itself",
       [](engine::Engine& e, Objs& o) { e.Destroy(o[1]); },
       {"t0", "t1", "t2", "t3", "t4"},
       {"t0", "t2", "t3", "t4"}},
      {"moves a later object under an inactive one",
       [](engine::Engine&, Objs& o) { o[3]->SetParent(o[5]); },
       {"t0", "t1", "t2", "t4"},
       {"t0", "t1", "t2", "t4"}},
      {"adds a hook: it starts next frame",
       [](engine::Engine& e, Objs&) { e.CreateObject("N")->AddComponent<Ticker>("tn"); },
       {"t0", "t1", "t2", "t3", "t4"},
       {"t0", "t1", "t2", "t3", "t4", "tn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    calls.clear();
    engine::Engine e;
    Objs objs;
    // t6 is created first (earlier in the order) and t5 last; both start and then wait inactive.
    engine::SceneObject* early = e.CreateObject("O6");
    early->AddComponent<Ticker>("t6");
    for (int i = 0; i < 6; ++i) {
      objs.push_back(e.CreateObject("O" + std::to_string(i)));
      if (i == 1) {
        objs.back()->AddComponent<Actor>(&objs, c.act);
      } else {
        objs.back()->AddComponent<Ticker>("t" + std::to_string(i));
      }
    }
    objs.push_back(early);
    objs[4]->SetActive(false);
    e.Frame(1.0 / 60);  // every hook starts
    objs[5]->SetActive(false);
    objs[6]->SetActive(false);
    objs[4]->SetActive(true);
    e.Frame(1.0 / 60);
    calls.clear();
    Actor::armed = true;
    e.Frame(1.0 / 60);
    EXPECT_EQ(calls, c.frame);
    calls.clear();
    e.Frame(1.0 / 60);
    e.Frame(1.0 / 60);  // anything started by the change starts in the frame after it
    calls.clear();
    e.Frame(1.0 / 60);
    EXPECT_EQ(calls, c.next);
  }
}

}  // namespace
