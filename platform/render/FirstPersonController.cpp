#include "platform/render/FirstPersonController.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"

namespace render {

namespace {
constexpr float kRadToDeg = 57.29577951308232f;
ControlInput gInput;
FirstPersonController::BlockerQuery gBlocker;

// Keeps a coordinate inside [lo, hi] less the body radius; no limit when lo == hi.
float ClampToArea(float v, float lo, float hi, float radius) {
  if (!(lo < hi)) return v;
  float a = lo + radius, b = hi - radius;
  if (a > b) return (lo + hi) / 2;  // area narrower than the body
  return std::clamp(v, a, b);
}
}  // namespace

ControlInput& FirstPersonController::Input() { return gInput; }
void FirstPersonController::SetBlockerQuery(BlockerQuery query) { gBlocker = std::move(query); }
void FirstPersonController::ResetStatics() {
  gInput = {};
  gBlocker = nullptr;
}

void FirstPersonController::YawPitchOf(const engine::Vec3& f, float& yawDeg, float& pitchDeg) {
  engine::Vec3 n = f.Normalized();
  yawDeg = std::atan2(n.x, n.z) * kRadToDeg;
  pitchDeg = std::asin(std::clamp(-n.y, -1.0f, 1.0f)) * kRadToDeg;
}

engine::SceneObject* FirstPersonController::ViewObject() const {
  if (engine::Camera* c = view.Get()) return &c->Object();
  if (auto* c = Object().GetComponentInChildren<engine::Camera>()) return &c->Object();
  return &Object();
}

void FirstPersonController::OnFrame() {
  ControlInput& in = gInput;
  if (!in.enabled) return;
  float dx = in.lookX, dy = in.lookY;
  in.lookX = in.lookY = 0;
  // Paused (time scale 0): neither walk nor look.
  if (GetEngine().TimeScale() <= 0) return;
  if (dx != 0 || dy != 0) Look(dx, dy);
  if (in.moveRight != 0 || in.moveForward != 0)
    Move(in.moveRight, in.moveForward, GetEngine().DeltaTime());
}

void FirstPersonController::Look(float dx, float dy) {
  engine::SceneObject& body = Object();
  engine::SceneObject* eye = ViewObject();
  // Start from where the view points now, so an aim set by a script or a scene is kept.
  float yaw = 0, pitch = 0;
  YawPitchOf(eye->Forward(), yaw, pitch);
  yaw += dx * lookSensitivity;
  pitch = std::clamp(pitch + dy * lookSensitivity, -pitchLimit, pitchLimit);
  if (eye == &body) {
    body.SetRotation(engine::Quat::Euler(pitch, yaw, 0));
    return;
  }
  body.SetRotation(engine::Quat::Euler(0, yaw, 0));
  eye->SetRotation(engine::Quat::Euler(pitch, yaw, 0));
}

void FirstPersonController::Move(float right, float forward, float seconds) {
  engine::SceneObject& body = Object();
  float yaw = 0, pitch = 0;
  YawPitchOf(ViewObject()->Forward(), yaw, pitch);
  float r = yaw / kRadToDeg;
  engine::Vec3 fwd{std::sin(r), 0, std::cos(r)};
  engine::Vec3 side{std::cos(r), 0, -std::sin(r)};
  engine::Vec3 step = fwd * forward + side * right;
  float len = step.Length();
  if (len > 1) step = step / len;
  step = step * (moveSpeed * seconds);
  engine::Vec3 pos = body.Position();
  // Rays run a little below eye height, so low props on the floor do not stop the walk.
  float probeY = ViewObject()->Position().y - 0.4f;
  // Walls: move along each axis separately so the body slides along a blocker.
  if (gBlocker) {
    for (int axis = 0; axis < 2; ++axis) {
      engine::Vec3 d = axis == 0 ? engine::Vec3{step.x, 0, 0} : engine::Vec3{0, 0, step.z};
      float dist = d.Length();
      if (dist <= 0) continue;
      engine::Vec3 dir = d / dist;
      if (auto hit = gBlocker({pos.x, probeY, pos.z}, dir, dist + radius)) {
        float allowed = std::max(0.0f, *hit - radius);
        d = dir * std::min(dist, allowed);
      }
      pos += d;
    }
  } else {
    pos += step;
  }
  pos.x = ClampToArea(pos.x, boundsMin.x, boundsMax.x, radius);
  pos.z = ClampToArea(pos.z, boundsMin.z, boundsMax.z, radius);
  body.SetPosition(pos);
}

void RegisterRenderComponents() {
  engine::ComponentRegistry::Instance().Register<FirstPersonController>("FirstPersonController");
}

}  // namespace render
