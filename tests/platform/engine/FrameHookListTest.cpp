// The engine calls OnFrame only on components that have their own: a component with the base
// version is dropped from the list after its first frame. Dropping must keep the others in
// creation order, also around destroyed and newly added components.
#include <gtest/gtest.h>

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

}  // namespace
