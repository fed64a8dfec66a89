/*
 * Runs the gameplay scene in the real engine as a benchmark workload, one fixed-length frame at a
 * time. Build and BuildReference edit the text of GamePlay.json to hold a generated heap and
 * bouncers, load it, then turn the props and look up the objects that Frame needs; BuildShipped
 * loads the scene unedited. The flags those builds set decide which path Frame takes, so one of
 * them must have succeeded before Frame is called. Props are matched to their generated layout by
 * index, which makes the order of the generated lists matter. EngineContenders wraps Build as a
 * row of the benchmark table.
 */
#include "bench/EngineWorld.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/Session.h"
#include "bench/Contender.h"
#include "bench/FloorWorld.h"
#include "gameplay/Playercontroller.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"
#include "platform/physics/PhysicsRegistration.h"
#include "platform/physics/PhysicsStats.h"
#include "platform/physics/Rigidbody.h"

namespace bench {
namespace {

using nlohmann::json;

// The scale turns half extents into full sizes: a half of 0.1 with scale 2 is written as 0.2.
json Vec(const float v[3], float scale = 1.0f) {
  return json::array({v[0] * scale, v[1] * scale, v[2] * scale});
}

// Leaves the rotation out; the builds set it after loading. The component list is the same for
// both heaps, so they differ only in placement, size and layer.
json PropObject(int index, const PropPlacement& prop) {
  return {
      {"name", "Prop_" + std::to_string(index)},
      {"position", Vec(prop.position)},
      {"scale", Vec(prop.half, 2.0f)},  // a unit box collider scaled to the prop's size
      {"layer", prop.layer},
      {"components", json::array({{{"type", "MeshRenderer"}, {"mesh", "Box"}, {"color", "#d9b85c"}},
                                  {{"type", "BoxCollider"}},
                                  {{"type", "Rigidbody"}, {"mass", 0.25}},
                                  {{"type", "Hitobjects"}, {"itemType", "Simple"}},
                                  {{"type", "PropItem"}},
                                  {{"type", "Outline"}}})}};
}

// Looks at one level only and returns the first match. The pointer goes into the list itself, so
// it is lost when that array is replaced or grows.
json* FindByName(json& list, const std::string& name) {
  for (json& o : list)
    if (o.value("name", "") == name) return &o;
  return nullptr;
}

// A child of `parent` (which may be null) by name, or null.
json* FindChild(json* parent, const std::string& name) {
  return parent && parent->contains("children") ? FindByName((*parent)["children"], name) : nullptr;
}

// A dynamic box of 1 kg, "Bouncer_<i>", with the given bounciness.
json BouncerObject(int i, const float home[3], float half, float bounciness) {
  return {{"name", "Bouncer_" + std::to_string(i)},
          {"position", Vec(home)},
          {"components", json::array({{{"type", "BoxCollider"},
                                       {"size", json::array({2 * half, 2 * half, 2 * half})},
                                       {"bounciness", bounciness}},
                                      {{"type", "Rigidbody"}, {"mass", 1.0}}})}};
}

bool ReadScene(const std::string& path, json& scene, std::string& error) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions turned off, malformed or empty text gives a discarded value, which the test
  // below turns into an error. That test comes before the lookup of "objects".
  scene = json::parse(buffer.str(), nullptr, false);
  if (!in || scene.is_discarded() || !scene.contains("objects")) {
    error = path + ": not a readable scene";
    return false;
  }
  return true;
}

// The gameplay scene's text with the floor's workload in place of its haystack.
bool SceneText(int propCount, std::uint32_t seed, std::string& text, std::string& error) {
  const std::string path = app::DefaultResourceRoot() + "/data/scenes/GamePlay.json";
  json scene;
  if (!ReadScene(path, scene, error)) return false;
  json& objects = scene["objects"];
  // The player and floor pointers refer to elements of objects, so they are used before the first
  // push_back below, which may move those elements.
  json* haystack = FindByName(objects, "Haystack");
  json* player = FindByName(objects, "Player");
  // A missing Haystack shows up as null props, because FindChild passes a null parent through.
  json* props = FindChild(haystack, "Props");
  json* floor = FindByName(objects, "Floor");
  if (!player || !props || !floor) {
    error = path + ": no /Player, /Floor or /Haystack/Props";
    return false;
  }
  // The floor and the bouncers have the world floor's material, so that the bouncers spend
  // their steps in the air as the floor's do.
  for (json& c : (*floor)["components"])
    if (c.value("type", "") == "BoxCollider") c["bounciness"] = FloorConfig{}.restitution;
  // The player stands where the floor's camera is (the camera sits at eye height above it).
  (*player)["position"] = {kCameraPosition[0], 0.0f, kCameraPosition[2]};
  json heap = json::array();
  // Build calls HeapLayout again with the same count and seed to turn the props, so prop i here
  // must be child i there.
  const std::vector<PropPlacement> layout = HeapLayout(propCount, seed);
  for (std::size_t i = 0; i < layout.size(); ++i)
    heap.push_back(PropObject(static_cast<int>(i), layout[i]));
  (*props)["children"] = std::move(heap);
  objects.push_back({{"name", "RayTrigger"},
                     {"position", Vec(kTriggerCentre)},
                     {"components", json::array({{{"type", "BoxCollider"},
                                                  {"isTrigger", true},
                                                  {"size", Vec(kTriggerHalf, 2.0f)}}})}});
  // KeepBouncing measures drift from these same BouncerHome positions.
  for (int i = 0; i < kBouncerCount; ++i) {
    float home[3];
    BouncerHome(i, home);
    objects.push_back(BouncerObject(i, home, kBouncerHalf, FloorConfig{}.restitution));
  }
  text = scene.dump();
  return true;
}

// The reference workload's generator: a 32-bit LCG, next() in [0, 1).
struct Lcg {
  std::uint32_t s = 20240601u;
  // Unsigned overflow is the generator's modulus, and dividing by 2^32 keeps the result below 1.
  // The state advances first, so the seed itself is never returned as a number.
  double Next() {
    s = s * 1664525u + 1013904223u;
    return s / 4294967296.0;
  }
};

// Half extents, and angles in radians: yaw about the vertical axis, tilt about x.
struct ReferenceProp {
  float position[3];
  float half[3];
  double yaw, tilt;
};

// Takes eight numbers per prop in a fixed order: three half extents, angle, radius, height, yaw,
// tilt. Adding, dropping or reordering a draw changes the whole heap after it. Since props are
// made one after another, a smaller layout is the beginning of a larger one. A negative count
// gives an empty heap.
std::vector<ReferenceProp> ReferenceLayout(int n) {
  Lcg rng;
  std::vector<ReferenceProp> props(static_cast<std::size_t>(std::max(n, 0)));
  for (ReferenceProp& p : props) {
    for (float& h : p.half) h = static_cast<float>(0.05 + 0.15 * rng.Next());
    const double ang = 2 * M_PI * rng.Next();
    // Uniform in radius and not in area, so props crowd towards the middle.
    const double r = 1.5 * rng.Next();
    p.position[0] = static_cast<float>(r * std::cos(ang));
    p.position[2] = static_cast<float>(r * std::sin(ang));
    // Shapes the heap as a cone: the room above a prop's resting height is up to 1.2 at the
    // centre, 0.6 at r = 0.75 and nothing at the rim, r = 1.5.
    p.position[1] = static_cast<float>(p.half[1] + 1.2 * (1 - r / 1.5) * rng.Next());
    p.yaw = 2 * M_PI * rng.Next();
    // Between -0.5 and 0.5 radians.
    p.tilt = (rng.Next() - 0.5) * 1.0;
  }
  return props;
}

constexpr float kRefBouncerHalf = 0.15f;
// A row one unit apart along x: bouncer 0 is at x = -2, bouncer 3 at x = 1.
engine::Vec3 RefBouncerHome(int i) { return {-2.0f + static_cast<float>(i), 1.0f, 2.5f}; }

// Builds the second workload from the same scene file, with its own floor, heap and bouncers. It
// stores no prop turns; BuildReference applies them after loading.
bool ReferenceSceneText(int propCount, std::string& text, std::string& error) {
  const std::string path = app::DefaultResourceRoot() + "/data/scenes/GamePlay.json";
  json scene;
  if (!ReadScene(path, scene, error)) return false;
  json& objects = scene["objects"];
  // Scenery with colliders goes: the workload has only its floor, props and bouncers.
  auto without = [](const json& list, auto&& drop) {
    json kept = json::array();
    for (const json& o : list)
      if (!drop(o.value("name", ""))) kept.push_back(o);
    return kept;
  };
  // A result of 0 from rfind(prefix, 0) means "starts with", so "Wall_2" goes and "OldWall" would
  // stay. This assignment replaces the array, so the lookups have to come after it.
  objects = without(objects, [](const std::string& name) {
    return name == "Floor" || name.rfind("Wall", 0) == 0 || name.rfind("Barn", 0) == 0 ||
           name == "Cart";
  });
  json* player = FindByName(objects, "Player");
  json* haystack = FindByName(objects, "Haystack");
  // The haystack manager needs its needle: it stays, far outside the ray's reach.
  if (json* needle = FindChild(haystack, "Needle"))
    (*needle)["position"] = json::array({40.0f, 0.06f, 40.0f});
  // This lies in the haystack's own children array, whose storage moves along with its owner, so
  // it can still be used after objects grows. The player is a direct element and is used before
  // that.
  json* props = FindChild(haystack, "Props");
  if (!player || !props) {
    error = path + ": no /Player or /Haystack/Props";
    return false;
  }
  (*player)["position"] = {0.0f, 0.0f, -4.0f};  // the camera sits 1.6 m above it
  // One unit thick and centred at -0.5, so its top face lies at y = 0, where the heights in
  // ReferenceLayout start.
  objects.push_back({{"name", "Floor"},
                     {"position", json::array({0.0f, -0.5f, 0.0f})},
                     {"components", json::array({{{"type", "BoxCollider"},
                                                  {"size", json::array({100, 1, 100})}}})}});
  json heap = json::array();
  const std::vector<ReferenceProp> layout = ReferenceLayout(propCount);
  for (std::size_t i = 0; i < layout.size(); ++i) {
    // Only position, size and layer are carried over, since PropObject reads nothing else; the
    // axis and turn stay zero.
    PropPlacement placement{};
    for (int k = 0; k < 3; ++k) {
      placement.position[k] = layout[i].position[k];
      placement.half[k] = layout[i].half[k];
    }
    placement.layer = kLayerDefault;
    heap.push_back(PropObject(static_cast<int>(i), placement));
  }
  (*props)["children"] = std::move(heap);
  for (int i = 0; i < kBouncerCount; ++i) {
    const engine::Vec3 home = RefBouncerHome(i);
    const float at[3] = {home.x, home.y, home.z};
    objects.push_back(BouncerObject(i, at, kRefBouncerHalf, 0.0f));  // restitution 0
  }
  text = scene.dump();
  return true;
}

}  // namespace

EngineWorld::EngineWorld() = default;

// Destroys the scene's objects while the engine is still whole, before the members go. The pointer
// is null when a build failed before creating it.
EngineWorld::~EngineWorld() {
  if (engine) engine->DestroyAllNow();
}

// Finds only the controller. The camera and the bouncers stay unset, which is enough because
// Frame's shipped path uses neither.
bool EngineWorld::BuildShipped(std::string& error) {
  app::RegisterAllComponents();
  engine::Console::SetStdout(false);
  shipped = true;
  engine = std::make_unique<engine::Engine>();
  // Each build installs physics before loading the scene, whose colliders and bodies depend on it.
  physics::InstallPhysics(*engine);
  engine->Scenes().SetSceneFolder(app::DefaultResourceRoot() + "/data/scenes");
  if (!engine->Scenes().LoadNow("GamePlay", &error)) return false;
  controller = engine->FindFirst<Playercontroller>();
  if (!controller) {
    error = "GamePlay has no Playercontroller";
    return false;
  }
  return true;
}

// The scene text is made before the engine, so an unreadable file fails without creating one. On
// any failure the error is set and the world must not be run.
bool EngineWorld::Build(int propCount, std::uint32_t seed, std::string& error) {
  app::RegisterAllComponents();
  engine::Console::SetStdout(false);
  std::string text;
  if (!SceneText(propCount, seed, text, error)) return false;
  engine = std::make_unique<engine::Engine>();
  physics::InstallPhysics(*engine);
  engine->Scenes().SetSceneFolder(app::DefaultResourceRoot() + "/data/scenes");
  if (!engine->Scenes().LoadTextNow(text, "GamePlay (bench)", &error)) return false;

  // The scene format takes Euler angles; the heap's turns are axis-angle, set here.
  const std::vector<PropPlacement> layout = HeapLayout(propCount, seed);
  engine::SceneObject* props = engine->FindActiveObject("Props");
  // The loop below pairs children with layout entries by index, so a different count is refused
  // instead of turning the wrong props.
  if (!props || props->ChildCount() != layout.size()) {
    error = "the loaded scene has no /Haystack/Props with every prop";
    return false;
  }
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const PropPlacement& p = layout[i];
    props->Child(i)->SetLocalRotation(
        engine::Quat::AxisAngle({p.axis[0], p.axis[1], p.axis[2]}, p.turnRadians));
  }
  camera = engine->FindActiveObject("PlayerCamera");
  controller = engine->FindFirst<Playercontroller>();
  for (int i = 0; i < kBouncerCount; ++i)
    bouncers.push_back(engine->FindActiveObject("Bouncer_" + std::to_string(i)));
  // Frame and KeepBouncing use these pointers without checking them, so a missing one has to end
  // the build here.
  if (!camera || !controller ||
      std::find(bouncers.begin(), bouncers.end(), nullptr) != bouncers.end()) {
    error = "the loaded scene lacks PlayerCamera or a bouncer";
    return false;
  }
  return true;
}

bool EngineWorld::BuildReference(int propCount, std::string& error) {
  app::RegisterAllComponents();
  engine::Console::SetStdout(false);
  std::string text;
  if (!ReferenceSceneText(propCount, text, error)) return false;
  engine = std::make_unique<engine::Engine>();
  physics::InstallPhysics(*engine);
  engine->Scenes().SetSceneFolder(app::DefaultResourceRoot() + "/data/scenes");
  if (!engine->Scenes().LoadTextNow(text, "GamePlay (reference workload)", &error)) return false;
  const std::vector<ReferenceProp> layout = ReferenceLayout(propCount);
  engine::SceneObject* props = engine->FindActiveObject("Props");
  if (!props || props->ChildCount() != layout.size()) {
    error = "the loaded scene has no /Haystack/Props with every prop";
    return false;
  }
  // The turns come from a second run of ReferenceLayout, which starts from the same seed and so
  // repeats the props written into the scene. The tilt applies first and the yaw then turns the
  // tilted prop about the vertical.
  for (std::size_t i = 0; i < layout.size(); ++i) {
    // q = q_y(yaw) * q_x(tilt)
    props->Child(i)->SetLocalRotation(
        engine::Quat::AxisAngle({0, 1, 0}, static_cast<float>(layout[i].yaw)) *
        engine::Quat::AxisAngle({1, 0, 0}, static_cast<float>(layout[i].tilt)));
  }
  camera = engine->FindActiveObject("PlayerCamera");
  controller = engine->FindFirst<Playercontroller>();
  for (int i = 0; i < kBouncerCount; ++i)
    bouncers.push_back(engine->FindActiveObject("Bouncer_" + std::to_string(i)));
  if (!camera || !controller ||
      std::find(bouncers.begin(), bouncers.end(), nullptr) != bouncers.end()) {
    error = "the loaded scene lacks PlayerCamera or a bouncer";
    return false;
  }
  // Set last, so only a fully built world takes the reference path in Frame.
  reference = true;
  return true;
}

// Puts each bouncer back at its start with an upward speed of 2 and a slow spin. Their restitution
// is 0, so without this restart they would settle and stop adding moving contacts.
void EngineWorld::ResetBouncers() {
  for (int i = 0; i < kBouncerCount; ++i) {
    engine::SceneObject* bouncer = bouncers[static_cast<std::size_t>(i)];
    auto* body = bouncer->GetComponent<physics::Rigidbody>();
    bouncer->SetPositionAndRotation(RefBouncerHome(i), engine::Quat::Identity());
    body->SetVelocity({0, 2, 0});
    body->SetAngularVelocity({0, 1, 0});
  }
}

void EngineWorld::Frame() {
  if (reference) {
    // The bouncers are put back before steps 0, 100, 200, ...: before the frame whose steps
    // (5 per 6 frames) include the next multiple of 100 (a frame's steps run in one go).
    const std::size_t stepsAfter = (static_cast<std::size_t>(frames) + 1) * 5 / 6;
    // With nextReset at 100, frame 120 gives 121 * 5 / 6 = 100 and waits; frame 121 gives 122 * 5
    // / 6 = 101 and resets. The integer division rounds down to whole steps.
    if (nextReset < stepsAfter) {
      ResetBouncers();
      nextReset += 100;
    }
    // Time comes from the frame count and not from a clock, so the camera takes the same path
    // however fast the machine is.
    const double t = frames / 60.0;
    // Looks from height 1.6 down to height 0.5 at a distance of 4, about 15 degrees below level.
    const double pitch = std::atan2(0.5 - 1.6, 4.0);
    // Swings 30 degrees to either side over 8 seconds, or 480 frames; frame 120 is at one end of
    // the swing.
    const double yaw = 30.0 * M_PI / 180.0 * std::sin(2 * M_PI * t / 8.0);
    const engine::Vec3 dir{static_cast<float>(std::sin(yaw) * std::cos(pitch)),
                           static_cast<float>(std::sin(pitch)),
                           static_cast<float>(std::cos(yaw) * std::cos(pitch))};
    // The player's ray starts on the camera's near plane: the camera stands back by that
    // much, so the ray starts where the workload's does.
    const float nearClip = camera->GetComponent<engine::Camera>()->nearClip;
    camera->SetLocalRotation(engine::Quat::LookRotation(dir));
    // The position is local to the player, so the ray's start stays at eye height above it while
    // the camera itself shifts slightly as it turns.
    camera->SetLocalPosition(engine::Vec3{0, 1.6f, 0} - dir * nearClip);
    engine->Frame(kFrameSeconds);
    if (controller->CurrentTarget()) ++targetFrames;
    ++frames;
    return;
  }
  // The unedited scene runs as it is, without camera motion or bouncer upkeep, and only the target
  // is counted.
  if (shipped) {
    engine->Frame(kFrameSeconds);
    if (controller->CurrentTarget()) ++targetFrames;
    ++frames;
    return;
  }
  // The camera looks at the heap and yaws like the floor's (its parent, the player, is not
  // turned: it carries a collider, the camera does not).
  const engine::Vec3 from{kCameraPosition[0], kCameraPosition[1], kCameraPosition[2]};
  const engine::Vec3 target{kCameraTarget[0], kCameraTarget[1], kCameraTarget[2]};
  const engine::Quat look = engine::Quat::LookRotation(target - from);
  const engine::Quat yaw =
      engine::Quat::AxisAngle({0, 1, 0}, static_cast<float>(CameraYaw(frames)));
  // The look turn applies first and the yaw after it, about the vertical, so the downward pitch
  // stays the same through the whole swing.
  camera->SetLocalRotation(yaw * look);
  engine->Frame(kFrameSeconds);
  // Runs after the engine's frame, so it judges the positions just simulated; its corrections take
  // effect in the next frame.
  KeepBouncing();
  if (controller->CurrentTarget()) ++targetFrames;
  ++frames;
}

// Keeps the bouncers moving for a run of any length: one that has strayed is put back at its home,
// and one that has come to rest is kicked upwards.
void EngineWorld::KeepBouncing() {
  for (int i = 0; i < kBouncerCount; ++i) {
    engine::SceneObject* bouncer = bouncers[static_cast<std::size_t>(i)];
    auto* body = bouncer->GetComponent<physics::Rigidbody>();
    float home[3];
    BouncerHome(i, home);
    const engine::Vec3 position = bouncer->Position();
    const float dx = position.x - home[0], dz = position.z - home[2];
    // Only the horizontal distance counts, so a high bounce is not taken for drift.
    if (std::sqrt(dx * dx + dz * dz) > kBouncerMaxDrift) {
      bouncer->SetPositionAndRotation({home[0], home[1], home[2]}, engine::Quat::Identity());
      // Put back without speed, it falls from its home height.
      body->SetVelocity({0, 0, 0});
      body->SetAngularVelocity({0, 0, 0});
    } else {
      const engine::Vec3 v = body->Velocity();
      // The squared speed of 0.01 means slower than 0.1. The height test is needed because a
      // bouncer at the top of its flight is also slow.
      if (position.y < 0.5f && v.x * v.x + v.y * v.y + v.z * v.z < 0.01f)
        body->SetVelocity({0, kBouncerKickSpeed, 0});
    }
  }
}

std::string EngineWorld::Note() const {
  const physics::PhysicsStats stats = physics::Stats(*engine);
  // Whole percent, rounded down: 2 of 3 frames gives 66. Before the first frame it is 0.
  const int aimPercent = frames > 0 ? 100 * targetFrames / frames : 0;
  // Visits per ray are rounded to the nearest whole number by adding half the divisor: 25 visits
  // over 10 rays gives (25 + 5) / 10 = 3. No rays gives 0.
  return std::to_string(stats.broadphasePairs) + " pairs, aimed at an item " +
         std::to_string(aimPercent) + "% of frames; bodies " + std::to_string(stats.staticBodies) +
         " static, " + std::to_string(stats.kinematicBodies) + " kinematic, " +
         std::to_string(stats.dynamicBodies) + " dynamic; " +
         std::to_string(
             stats.rayCasts > 0 ? (stats.rayNodeVisits + stats.rayCasts / 2) / stats.rayCasts : 0) +
         " node visits per ray";
}

std::vector<Contender> EngineContenders() {
  return {{"engine (gameplay scene, headless)", ContenderRole::kEngine, [](int n) {
             // Both closures hold the shared pointer, so the world lives as long as either of them
             // and goes with the last.
             auto world = std::make_shared<EngineWorld>();
             std::string error;
             PreparedFrame prepared;
             // A failed build still gives a row: its frame does nothing, and its note carries the
             // reason. Timings on such a row mean nothing.
             if (!world->Build(n, FloorConfig{}.seed, error)) {
               prepared.frame = [] {};
               prepared.note = [error] { return "not built: " + error; };
               return prepared;
             }
             prepared.frame = [world] { world->Frame(); };
             prepared.note = [world] { return world->Note(); };
             return prepared;
           }}};
}

}  // namespace bench
