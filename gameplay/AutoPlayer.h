// AutoPlayer: plays the gameplay scene by itself (the program's --autoplay). It acts as the
// player's first-person controller would: walks the player object to within reach of a prop
// still in a haystack, turns the body (yaw) and the camera (pitch) until the centre of the view
// is on it, clicks the HUD's "PickButton", turns away from the heap, clicks "ThrowButton", and
// so on until the needle shows; then it picks the needle and stops. When the timed ad break's
// panel is up it clicks "AdBreakContinueButton" (the break's interstitial). Clicks are queued
// as input (delivered at the start of the next frame, like a touch). Hook: OnFrame. Talks to:
// Playercontroller (read-only state), HaystackManager / PropItem (what is left), the HUD
// buttons. Outside the gameplay scene it waits.
#pragma once

#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

class Playercontroller;

class AutoPlayer : public engine::Component {
 public:
  float walkSpeed = 3.5f;      // world units per second of game time
  float turnSpeed = 540;       // degrees per second of game time
  float standDistance = 1.4f;  // horizontal distance kept from a target, world units
  float throwPitch = -25;      // degrees; negative looks up
  float throwYawSpread = 35;   // degrees off "straight away from the heap", alternating

  // Adds an AutoPlayer on a new root object "AutoPlayer" that is kept across scene loads, so
  // it plays whichever gameplay scene is loaded, now or later. Returns the component; a
  // second call returns the one already attached.
  static AutoPlayer* Attach(engine::Engine& engine);

  void OnFrame() override;

  bool Finished() const { return state == State::Done; }  // the needle has been picked
  int Picks() const { return picks; }

  static void Reflect(AutoPlayer& c, engine::FieldVisitor& v) {
    v.Value("walkSpeed", c.walkSpeed);
    v.Value("turnSpeed", c.turnSpeed);
    v.Value("standDistance", c.standDistance);
    v.Value("throwPitch", c.throwPitch);
    v.Value("throwYawSpread", c.throwYawSpread);
  }

 private:
  enum class State { Choose, Approach, Confirm, WaitPick, TurnAway, WaitThrow, Done };

  bool FindPlayer();
  engine::SceneObject* ChooseTarget();
  bool IsWanted(engine::SceneObject* item) const;
  engine::Vec3 HeapCentre() const;
  engine::Vec3 AimPoint(engine::SceneObject& item) const;
  // Moves towards `stand` and turns towards `look`; true once both are reached.
  bool MoveAndLook(const engine::Vec3& stand, float yawDeg, float pitchDeg, float dt);
  void ApplyView();
  void Click(const char* buttonName);
  void Enter(State next);

  engine::Ref<Playercontroller> player;
  engine::Ref<engine::SceneObject> target;
  std::vector<engine::Ref<engine::SceneObject>> skipped;
  State state = State::Choose;
  float yaw = 0, pitch = 0;  // degrees, of the view
  int attempts = 0;
  int waitFrames = 0;
  int throws = 0;
  int picks = 0;
  bool dismissedInstructions = false;
};
