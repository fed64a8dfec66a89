// Fixtures for the gameplay tests: a small scene with the HUD (pick and throw buttons), a
// player whose camera sits at (0, 1.6, 0) looking along +Z with a hold point in front, and a
// haystack root "Stack" into which each test puts its own items; helpers to aim the camera and
// to find components.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/Kova_AdsManager.h"
#include "game/GameStatics.h"
#include "gameplay/HaystackManager.h"
#include "gameplay/Hitobjects.h"
#include "gameplay/Playercontroller.h"
#include "gameplay/PropItem.h"
#include "gameplay/UIManager.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Log.h"
#include "platform/engine/Renderers.h"
#include "platform/engine/Ui.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/support/TestWorld.h"

namespace gpfix {

// A pickable box item: Hitobjects, box collider, rigid body, outline, mesh; `more` adds
// components (each preceded by a comma), `children` child objects.
inline std::string Item(const std::string& name, float x, float y, float z,
                        const std::string& extra = "", const std::string& children = "",
                        const std::string& more = "") {
  return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + ", " +
         std::to_string(y) + ", " + std::to_string(z) + "]" + extra +
         R"(, "components": [{"type": "Hitobjects"}, {"type": "BoxCollider", "size": [0.5, 0.5, 0.5]},
           {"type": "Rigidbody"}, {"type": "Outline"}, {"type": "MeshRenderer"})" +
         more + "]" + (children.empty() ? "" : R"(, "children": [)" + children + "]") + "}";
}
// The same item as a prop of the haystack it is placed under.
inline std::string Prop(const std::string& name, float x, float y, float z,
                        const std::string& extra = "", const std::string& children = "") {
  return Item(name, x, y, z, extra, children, R"(, {"type": "PropItem"})");
}

struct SceneParts {
  std::string items;  // children of "Stack" (the haystack)
  std::string roots;  // further root objects, each preceded by a comma
  bool hud = true;
  bool holdLayer = true;  // define layer 8 "HoldItem"
  std::string player = R"("holdPoint": "/Player/Cam/Hold", "playerCamera": "/Player/Cam")";
  std::string stack;  // HaystackManager fields
};

inline std::string Scene(const SceneParts& p) {
  std::string hud =
      R"({"name": "HUD", "components": [{"type": "UIManager", "pausePanel": "/HUD/PausePanel"}],
      "children": [{"name": "PickButton", "components": [{"type": "Button"}]},
                   {"name": "ThrowButton", "components": [{"type": "Button"}]},
                   {"name": "PausePanel", "active": false}]},)";
  return std::string(R"({"name": "Fixture", )") +
         (p.holdLayer ? R"("layers": {"8": "HoldItem"}, )" : "") + R"("objects": [)" +
         (p.hud ? hud : "") + R"(
    {"name": "Player", "tag": "Player", "components": [{"type": "Playercontroller", )" +
         p.player + R"(}],
     "children": [{"name": "Cam", "tag": "MainCamera", "position": [0, 1.6, 0],
                   "components": [{"type": "Camera"}],
                   "children": [{"name": "Hold", "position": [0, -0.2, 1]}]}]},
    {"name": "Stack", "components": [{"type": "HaystackManager")" +
         (p.stack.empty() ? "" : ", " + p.stack) + R"(}], "children": [)" + p.items + R"(]})" +
         p.roots + "]}";
}

inline void ResetStatics() { GameStatics::ResetAll(); }

// One engine with a loaded fixture scene, and helpers on it. Make a fresh one per table case.
class Level {
 public:
  Level() { world.ResetStatics(); }
  ~Level() { world.ResetStatics(); }

  bool Load(const std::string& json) {
    std::string error;
    bool ok = world.Load(json, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  bool Load(const SceneParts& parts) { return Load(Scene(parts)); }
  engine::SceneObject* Obj(const std::string& name) const {
    engine::SceneObject* o = world.FindAny(name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
  template <class T>
  T* Comp(const std::string& name) const {
    engine::SceneObject* o = Obj(name);
    return o ? o->GetComponent<T>() : nullptr;
  }
  Playercontroller* Player() const { return Comp<Playercontroller>("Player"); }
  engine::Camera* Cam() const { return Comp<engine::Camera>("Cam"); }
  std::string TargetName() const {
    engine::SceneObject* t = Player()->CurrentTarget();
    return t ? t->Name() : "";
  }
  std::string HeldName() const {
    engine::SceneObject* h = Player()->HoldObject();
    return h ? h->Name() : "";
  }

  // Turns the camera to look at a world point.
  void AimAt(const engine::Vec3& point) {
    engine::SceneObject& cam = Cam()->Object();
    cam.SetRotation(engine::Quat::LookRotation(point - cam.Position()));
  }
  void AimAt(const std::string& name) { AimAt(Obj(name)->Position()); }
  void AimAway() { AimAt(Cam()->Object().Position() + engine::Vec3{0, 1, -1}); }

  bool Shown(const char* name) const { return Obj(name)->ActiveSelf(); }
  // Runs a HUD button's click listeners whether or not the button is shown.
  void Invoke(const char* name) { Comp<engine::Button>(name)->onClick.Invoke(); }
  // Names of the objects whose outline is on.
  std::vector<std::string> Lit() {
    std::vector<engine::Outline*> all;
    world.engine().FindAll(all, true);
    std::vector<std::string> names;
    for (auto* o : all)
      if (o->enabled) names.push_back(o->Object().Name());
    return names;
  }
  void Frames(int n) { world.Frames(n); }

  testsupport::TestWorld world;
};

class GameplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStatics(); }
  void TearDown() override { ResetStatics(); }
};

}  // namespace gpfix
