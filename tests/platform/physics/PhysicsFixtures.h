// Helpers for the physics tests: a world with physics, a component that records the
// collision-begin hooks it receives, and small scene builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsStats.h"
#include "platform/physics/Raycast.h"
#include "platform/physics/Rigidbody.h"
#include "tests/support/TestWorld.h"

namespace physfix {

struct Contact {
  std::string self;  // name of the object whose component got the hook
  std::string otherName, otherTag;
  bool otherPresent;
};

inline std::vector<Contact>& Contacts() {
  static std::vector<Contact> list;
  return list;
}

// Records every collision-begin it receives.
class ContactRecorder : public engine::Component {
 public:
  void OnCollisionBegin(const engine::Collision& c) override {
    Contacts().push_back({Object().Name(), c.otherName, c.otherTag, static_cast<bool>(c.other)});
  }
};

// Destroys the other object of its first contact.
class DestroyOther : public engine::Component {
 public:
  void OnCollisionBegin(const engine::Collision& c) override {
    if (c.other) GetEngine().Destroy(c.other.Get());
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override { Contacts().clear(); }

  void Load(const std::string& objects, const std::string& layers = "{}") {
    std::string error;
    ASSERT_TRUE(world.Load(
        R"({"name": "Physics", "layers": )" + layers + R"(, "objects": [)" + objects + "]}",
        &error))
        << error;
  }
  engine::SceneObject* Get(const std::string& name) {
    engine::SceneObject* o = world.FindAny(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  // Exactly n fixed steps of game time.
  void Steps(int n) {
    for (int i = 0; i < n; ++i) world.engine().Frame(engine::Engine::kFixedStep);
  }
  physics::PhysicsStats Stats() { return physics::Stats(world.engine()); }
  bool Cast(engine::Vec3 from, engine::Vec3 dir, physics::RaycastHit& hit, float max = 100,
            int mask = -1) {
    return physics::Raycast(world.engine(), engine::Ray{from, dir.Normalized()}, max, mask, hit);
  }
  // Name of the object a ray hits, "" for none.
  std::string HitName(engine::Vec3 from, engine::Vec3 dir, float max = 100, int mask = -1) {
    physics::RaycastHit hit;
    if (!Cast(from, dir, hit, max, mask)) return "";
    return hit.object ? hit.object->Name() : "<absent>";
  }

  testsupport::TestWorld world;
};

inline const char* kFloor =
    R"({"name": "Floor", "tag": "Ground", "position": [0, -0.5, 0],
        "components": [{"type": "BoxCollider", "size": [40, 1, 40]}]})";

// A dynamic 1x1x1 box.
inline std::string Crate(const std::string& name, float x, float y, float z,
                         const std::string& extra = "") {
  return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", " +
         std::to_string(y) + ", " + std::to_string(z) +
         R"(], "components": [{"type": "Rigidbody")" + extra + R"(}, {"type": "BoxCollider"}]})";
}

inline void ExpectNear(const engine::Vec3& a, const engine::Vec3& b, float eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace physfix
