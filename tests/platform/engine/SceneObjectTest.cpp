// SetPoseFromSimulation: the physics world's write-back. It must move the object as
// SetPositionAndRotation does (world pose, world version), and list it among the changed
// objects only when children moved with it, or when it was listed already.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace {

class NoPhysics : public engine::PhysicsSystem {  // makes the engine keep its changed list
 public:
  void Step(float) override {}
};

struct Case {
  const char* name;
  bool parented;      // the object hangs under a turned, moved parent
  bool withChild;     // it has a child of its own
  bool listedBefore;  // something moved it earlier, before the write-back
  bool listedAfter;
};

TEST(SceneObject, SetPoseFromSimulationMovesAndListsOnlyWhatOthersMustSee) {
  const std::vector<Case> cases = {
      {"a lone body", false, false, false, false},
      {"a lone body under a parent", true, false, false, false},
      {"a body with a child", false, true, false, true},
      {"a body moved earlier by a script", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Console::SetStdout(false);
    engine::Engine e;
    e.SetPhysics(std::make_unique<NoPhysics>());
    engine::SceneObject* parent = e.CreateObject("Parent");
    parent->SetPosition({1, 2, 3});
    parent->SetRotation(engine::Quat::AxisAngle({0, 1, 0}, 0.7f));
    engine::SceneObject* body = e.CreateObject("Body", c.parented ? parent : nullptr);
    engine::SceneObject* reference = e.CreateObject("Reference", c.parented ? parent : nullptr);
    if (c.withChild) e.CreateObject("Child", body);
    std::vector<engine::SceneObject*> changed;
    e.TakeTouched(changed);
    if (c.listedBefore) body->SetLocalPosition({0, 5, 0});

    const engine::Vec3 p{-2, 0.5f, 4};
    const engine::Quat q = engine::Quat::AxisAngle({1, 0, 0}, 0.3f);
    const std::uint64_t version = body->WorldVersion();
    body->SetPoseFromSimulation(p, q);
    reference->SetPositionAndRotation(p, q);

    EXPECT_NEAR(body->Position().x, reference->Position().x, 1e-5f);
    EXPECT_NEAR(body->Position().y, reference->Position().y, 1e-5f);
    EXPECT_NEAR(body->Position().z, reference->Position().z, 1e-5f);
    EXPECT_NEAR(std::abs(body->Rotation().Normalized().w), std::abs(reference->Rotation().w),
                1e-5f);
    EXPECT_NE(body->WorldVersion(), version);
    e.TakeTouched(changed);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), body), c.listedAfter ? 1 : 0);
    // Listing stays exact afterwards: a later move by other code lists it once.
    body->SetLocalPosition({0, 0, 1});
    e.TakeTouched(changed);
    EXPECT_EQ(std::count(changed.begin(), changed.end(), body), 1);
  }
}

}  // namespace
