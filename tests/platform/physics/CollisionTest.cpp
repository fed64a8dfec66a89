// Collision-begin hooks: once per new contact, on both sides (collider objects and the body's
// object), with the other object's name and tag; never for triggers; safe when a hook destroys.
#include "tests/platform/physics/PhysicsFixtures.h"

namespace {

using physfix::Contact;
using physfix::ContactRecorder;
using physfix::Contacts;
using physfix::Crate;
using physfix::kFloor;
using physfix::PhysicsTest;

// Gives one line per recorded hook, such as "Crate<-Floor/Ground". Sorting makes the comparison
// independent of delivery order, while duplicates are kept, so a hook that fires twice shows up as
// an extra entry and fails the test.
std::vector<std::string> Describe() {
  std::vector<std::string> out;
  for (const Contact& c : Contacts())
    out.push_back(c.self + "<-" + c.otherName + "/" + c.otherTag +
                  (c.otherPresent ? "" : "(absent)"));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PhysicsTest, CollisionBeginFiresOnceOnBothSidesWithTheOthersNameAndTag) {
  Load(std::string(kFloor) + R"(,
    {"name": "Crate", "tag": "Box", "position": [0, 1.5, 0],
     "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"}]},
    {"name": "Zone", "tag": "Trap", "position": [0, 0.5, 0], "scale": [3, 0.5, 3],
     "components": [{"type": "BoxCollider", "isTrigger": true}]})");
  // The recorders go on before the first step so that no contact is missed. The trigger has one
  // too: a hook wrongly sent for it would add a line to the result.
  for (const char* name : {"Floor", "Crate", "Zone"}) Get(name)->AddComponent<ContactRecorder>();
  Steps(200);  // falls through the trigger zone, lands, rests for about 3 s
  EXPECT_EQ(Describe(), (std::vector<std::string>{"Crate<-Floor/Ground", "Floor<-Crate/Box"}));

  // Lifted and dropped again: a new contact.
  Contacts().clear();
  // Moving the crate 1 unit up ends the resting contact. It needs about 0.45 s to fall back, well
  // within the 60 steps of 0.02 s.
  Get("Crate")->SetPosition({0, 1.5f, 0});
  Steps(60);
  EXPECT_EQ(Describe(), (std::vector<std::string>{"Crate<-Floor/Ground", "Floor<-Crate/Box"}));
}

TEST_F(PhysicsTest, ChildColliderContactReachesTheChildAndTheBodysObject) {
  Load(std::string(kFloor) + R"(,
    {"name": "Cart", "tag": "Vehicle", "position": [0, 2, 0], "components": [{"type": "Rigidbody"}],
     "children": [{"name": "Wheel", "position": [0, -0.5, 0],
                   "components": [{"type": "SphereCollider", "radius": 0.5}]}]})");
  for (const char* name : {"Floor", "Cart", "Wheel"}) Get(name)->AddComponent<ContactRecorder>();
  Steps(100);
  // The cart has no collider of its own, so it is told as the owner of the body. The floor is told
  // of the wheel, the object holding the collider, and gets no second entry for the cart.
  EXPECT_EQ(Describe(), (std::vector<std::string>{"Cart<-Floor/Ground", "Floor<-Wheel/Untagged",
                                                  "Wheel<-Floor/Ground"}));
  EXPECT_NEAR(Get("Cart")->Position().y, 1, 0.03f);  // the wheel reaches 1 below the cart
}

TEST_F(PhysicsTest, TwoBodiesMeetingEachGetOneHookAndKinematicPropsGetNone) {
  Load(std::string(kFloor) + "," + Crate("Left", -3, 1, 0, R"(, "useGravity": false)") + "," +
       Crate("Right", 3, 1, 0, R"(, "useGravity": false)") + R"(,
    {"name": "PropA", "position": [0, 5, 0], "components": [{"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider"}]},
    {"name": "PropB", "position": [0.3, 5, 0], "components": [{"type": "Rigidbody", "isKinematic": true}, {"type": "BoxCollider"}]})");
  for (const char* name : {"Left", "Right", "PropA", "PropB"})
    Get(name)->AddComponent<ContactRecorder>();
  Steps(1);
  Get("Left")->GetComponent<physics::Rigidbody>()->SetVelocity({5, 0, 0});
  Get("Right")->GetComponent<physics::Rigidbody>()->SetVelocity({-5, 0, 0});
  Steps(50);
  // The facing sides start 5 apart and close at 10 units/s, so they meet after about 25 of the 50
  // steps. The props overlap from the start, yet add no entry.
  EXPECT_EQ(Describe(), (std::vector<std::string>{"Left<-Right/Untagged", "Right<-Left/Untagged"}));
}

TEST_F(PhysicsTest, HookThatDestroysTheOtherSideIsSafeAndTheDestroyedGetsNoHook) {
  // The floor's collider is registered first, so its side is delivered first.
  Load(std::string(kFloor) + "," + Crate("Crate", 0, 1, 0) + "," + Crate("Crate2", 3, 1, 0));
  Get("Floor")->AddComponent<physfix::DestroyOther>();
  for (const char* name : {"Floor", "Crate", "Crate2"}) Get(name)->AddComponent<ContactRecorder>();
  Steps(60);
  // FindAny is used because Get records a test failure when the object is gone.
  EXPECT_EQ(world.FindAny("Crate"), nullptr);
  EXPECT_EQ(world.FindAny("Crate2"), nullptr);
  // No entry ends in "(absent)", so the floor's recorder must still see each crate as present
  // although a hook on the same object destroys it.
  EXPECT_EQ(Describe(),
            (std::vector<std::string>{"Floor<-Crate/Untagged", "Floor<-Crate2/Untagged"}));
  EXPECT_EQ(Stats().dynamicBodies, 0u);
  EXPECT_EQ(Stats().staticBodies, 1u);
  // Steps on after the removals, so that anything still referring to the destroyed bodies would be
  // exercised.
  Steps(10);
}

class SelfDestroy : public engine::Component {
 public:
  void OnCollisionBegin(const engine::Collision&) override { GetEngine().Destroy(&Object()); }
};

TEST_F(PhysicsTest, ObjectDestroyedByItsOwnHookLeavesTheWorldAtTheEndOfTheFrame) {
  Load(std::string(kFloor) + "," + Crate("Crate", 0, 1, 0));
  Get("Crate")->AddComponent<SelfDestroy>();
  Get("Floor")->AddComponent<ContactRecorder>();
  // Long frames let the contact fall in the middle of a frame, with steps still to run before the
  // crate goes; the floor must nevertheless record it just once.
  for (int i = 0; i < 60 && world.FindAny("Crate"); ++i)
    world.engine().Frame(0.1);  // 5 steps a frame
  EXPECT_EQ(world.FindAny("Crate"), nullptr);
  EXPECT_EQ(Describe(), (std::vector<std::string>{"Floor<-Crate/Untagged"}));
  Steps(5);
  EXPECT_EQ(Stats().dynamicBodies, 0u);
}

}  // namespace
