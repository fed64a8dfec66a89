// The staged activation: one object every 0.2 s of game time, detached first so it survives the
// activator's self-destruction, frozen at time scale 0, empty entries skipped.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "analytics/SDKsActivator.h"
#include "platform/engine/Engine.h"
#include "tests/support/TestWorld.h"

namespace {

constexpr double kDt = 0.05;

// Objects A, B (a child of the activator, offset by 1 on x from the activator at x = 5) and C,
// all inactive; the activator lists `objects`.
std::string Scene(const std::string& objects) {
  return R"({"name": "Startup", "objects": [
    {"name": "A", "active": false},
    {"name": "Activator", "position": [5, 0, 0],
     "components": [{"type": "SDKsActivator", "Objects": [)" +
         objects + R"(]}],
     "children": [{"name": "B", "active": false, "position": [1, 0, 0]}]},
    {"name": "C", "active": false}]})";
}

class SDKsActivatorTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;

  void Load(const std::string& objects) {
    std::string error;
    ASSERT_TRUE(world.Load(Scene(objects), &error)) << error;
  }
  bool Active(const char* name) {
    auto* o = world.FindAny(name);
    return o && o->ActiveSelf();
  }
  // Game-time offsets (from the first frame) at which each named object became active and at
  // which the activator was gone.
  std::map<std::string, double> Run(double gameSeconds, const std::vector<std::string>& names) {
    std::map<std::string, double> at;
    double start = -1;
    while (start < 0 || world.engine().GameTime() - start < gameSeconds) {
      double before = world.engine().GameTime();
      world.Frames(1, kDt);
      if (start < 0) start = before;
      for (const auto& n : names)
        if (!at.count(n) && Active(n.c_str())) at[n] = before - start;
      if (!at.count("gone") && !world.FindAny("Activator")) at["gone"] = before - start;
    }
    return at;
  }
};

struct TimingCase {
  const char* name;
  std::string objects;
  std::map<std::string, double> expected;  // object -> activation offset; "gone"
  std::vector<std::string> warnings;
};
// Test listings show the case by its name.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ActivatorTiming : public SDKsActivatorTest,
                        public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ActivatorTiming, ActivatesInOrderAndLeaves) {
  const TimingCase& c = GetParam();
  Load(c.objects);
  auto at = Run(1.5, {"A", "B", "C"});
  ASSERT_EQ(at.size(), c.expected.size());
  for (const auto& [name, offset] : c.expected) {
    ASSERT_TRUE(at.count(name)) << name;
    EXPECT_NEAR(at[name], offset, kDt + 1e-6) << name;
  }
  for (const auto& w : c.warnings) EXPECT_EQ(world.Count(w), 1) << w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActivatorTiming,
    ::testing::Values(TimingCase{"ThreeObjects",
                                 R"("/A", "/Activator/B", "/C")",
                                 {{"A", 0}, {"B", 0.2}, {"C", 0.4}, {"gone", 0.8}},
                                 {}},
                      TimingCase{"EmptyEntryIsSkippedKeepingTheOthersTimes",
                                 R"("/A", "", "/C")",
                                 {{"A", 0}, {"C", 0.4}, {"gone", 0.8}},
                                 {"SDKsActivator: Objects[1] names no object; skipped"}},
                      TimingCase{"EmptyList", "", {{"gone", 0.2}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SDKsActivatorTest, FrozenWhileTimeScaleIsZero) {
  Load(R"("/A", "/Activator/B", "/C")");
  world.Frames(1, kDt);
  ASSERT_TRUE(Active("A"));
  world.engine().SetTimeScale(0);
  world.Seconds(5, kDt);
  EXPECT_FALSE(Active("B"));
  EXPECT_FALSE(Active("C"));
  EXPECT_NE(world.FindAny("Activator"), nullptr);
  world.engine().SetTimeScale(1);
  world.Seconds(1, kDt);
  EXPECT_TRUE(Active("B"));
  EXPECT_TRUE(Active("C"));
  EXPECT_EQ(world.FindAny("Activator"), nullptr);
}

TEST_F(SDKsActivatorTest, DetachedChildSurvivesWhereItWas) {
  Load(R"("/Activator/B")");
  world.Seconds(1, kDt);
  ASSERT_EQ(world.FindAny("Activator"), nullptr);
  engine::SceneObject* b = world.FindAny("B");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->ActiveInHierarchy());
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_NEAR(b->Position().x, 6, 1e-5);
}

}  // namespace
