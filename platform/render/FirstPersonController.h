// First-person movement and look controller: turns the player's object left/right (yaw) and its
// view camera up/down (pitch), and walks the object on the ground plane at a fixed height.
// Hooks: OnFrame. Input comes from ControlInput, which the windowed front end fills each frame
// (mouse look, WASD/arrows, the touch joystick and look pad); headless nothing fills it and the
// controller does nothing, so session scripts that aim the camera keep their aim.
// Collision: the walk area is clamped to boundsMin..boundsMax (x/z) when they differ, and an
// optional blocker query (set by the program, e.g. a physics ray cast) stops movement at walls.
#pragma once

#include <functional>
#include <optional>

#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"

namespace render {

// Movement and look requests for the next frame. Process-wide; the front end writes it, the
// active controller consumes the look deltas.
struct ControlInput {
  bool enabled = false;   // true only while the windowed front end drives the player
  float moveRight = 0;    // -1..1 strafe
  float moveForward = 0;  // -1..1 walk
  float lookX = 0;        // pointer movement to the right since the last frame, in pixels
  float lookY = 0;        // pointer movement downwards since the last frame, in pixels
};

class FirstPersonController : public engine::Component {
 public:
  float moveSpeed = 3.5f;         // world units per second of game time
  float lookSensitivity = 0.15f;  // degrees per pixel of pointer movement
  float pitchLimit = 80;          // degrees up or down
  float radius = 0.3f;            // world units kept between the body and a blocker
  engine::Vec3 boundsMin{};       // walk area (x, z); equal bounds: no area limit
  engine::Vec3 boundsMax{};
  engine::Ref<engine::Camera> view;  // pitch camera; default: a camera in the children, else self

  // Returns the distance to the first blocker along a unit direction within maxDistance, or
  // nothing. Set by the program when a collision world exists; none: only the bounds apply.
  using BlockerQuery = std::function<std::optional<float>(
      const engine::Vec3& origin, const engine::Vec3& direction, float maxDistance)>;
  static void SetBlockerQuery(BlockerQuery query);

  static ControlInput& Input();
  static void ResetStatics();  // input and blocker query back to their defaults

  void OnFrame() override;

  // Yaw and pitch (degrees) of a view direction; pitch > 0 looks down.
  static void YawPitchOf(const engine::Vec3& forward, float& yawDeg, float& pitchDeg);

  static void Reflect(FirstPersonController& c, engine::FieldVisitor& v) {
    v.Value("moveSpeed", c.moveSpeed);
    v.Value("lookSensitivity", c.lookSensitivity);
    v.Value("pitchLimit", c.pitchLimit);
    v.Value("radius", c.radius);
    v.Value("boundsMin", c.boundsMin);
    v.Value("boundsMax", c.boundsMax);
    v.Value("view", c.view);
  }

 private:
  engine::SceneObject* ViewObject() const;
  void Look(float dx, float dy);
  void Move(float right, float forward, float seconds);
};

// Registers the render folder's scene component types ("FirstPersonController").
void RegisterRenderComponents();

}  // namespace render
