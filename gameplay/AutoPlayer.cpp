/*
 * Runs a state machine, one state per frame, that picks props and throws them until it holds the
 * needle. Choose scores the items, Approach walks and turns, Confirm checks what the player object
 * really has in view, and the two wait states give a queued click time to act before falling back
 * to Choose. Progress is read back from Playercontroller rather than assumed from the clicks. Yaw
 * and pitch are kept here and written to the scene, so they must be seeded from the camera when a
 * player is found.
 */
#include "gameplay/AutoPlayer.h"

#include <algorithm>
#include <cmath>

#include "gameplay/HaystackManager.h"
#include "gameplay/Hitobjects.h"
#include "gameplay/Playercontroller.h"
#include "gameplay/PropItem.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/physics/Colliders.h"

namespace {

constexpr float kRadToDeg = 57.29577951f;
constexpr float kAimTolerance = 0.25f;    // degrees
constexpr float kStandTolerance = 0.02f;  // world units
constexpr int kSettleFrames = 2;          // frames the aim is held before reading the target
constexpr int kMaxWaitFrames = 10;
constexpr int kAttemptsPerTarget = 3;

// Brings an angle into -180 to 180 by whole turns, so 270 becomes -90; both end values stay as
// they are.
float WrapDegrees(float a) {
  while (a > 180) a -= 360;
  while (a < -180) a += 360;
  return a;
}

float StepTowards(float from, float to, float maxStep) {
  float d = to - from;
  if (std::fabs(d) <= maxStep) return to;
  return from + (d > 0 ? maxStep : -maxStep);
}

// Yaw and pitch (degrees) of a view from `eye` looking at `point`.
void LookAngles(const engine::Vec3& eye, const engine::Vec3& point, float& yawDeg,
                float& pitchDeg) {
  engine::Vec3 d = point - eye;
  float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
  yawDeg = std::atan2(d.x, d.z) * kRadToDeg;
  // Yaw 0 faces +z, and y is negated so that positive pitch looks down: a point one unit below and
  // one unit ahead gives 45.
  pitchDeg = std::atan2(-d.y, horizontal) * kRadToDeg;
}

}  // namespace

AutoPlayer* AutoPlayer::Attach(engine::Engine& engine) {
  if (auto* existing = engine.FindFirst<AutoPlayer>(true)) return existing;
  engine::SceneObject* holder = engine.CreateObject("AutoPlayer");
  engine.KeepAcrossSceneLoads(holder);
  return holder->AddComponent<AutoPlayer>();
}

// Called every frame. While the handle resolves it changes nothing; once a different player has to
// be looked up, the target, the skipped list and the state start afresh, which also takes a
// finished run out of Done. The pick and throw counts carry on.
bool AutoPlayer::FindPlayer() {
  if (player) return true;
  auto* found = GetEngine().FindFirst<Playercontroller>();
  if (!found) return false;
  player = found->HandleAs<Playercontroller>();
  target.Reset();
  skipped.clear();
  state = State::Choose;
  dismissedInstructions = false;
  // Start from wherever the view looks now.
  engine::Camera* cam = found->AimCamera() ? found->AimCamera() : GetEngine().MainCamera();
  if (cam) {
    engine::Vec3 f = cam->Forward();
    yaw = std::atan2(f.x, f.z) * kRadToDeg;
    pitch = std::atan2(-f.y, std::sqrt(f.x * f.x + f.z * f.z)) * kRadToDeg;
  }
  return true;
}

// Restarts the frame count for the new state. The attempts count is left alone, because Approach
// and Confirm pass it between them.
void AutoPlayer::Enter(State next) {
  state = next;
  waitFrames = 0;
}

void AutoPlayer::Click(const char* buttonName) {
  // Like a touch: delivered between frames.
  engine::Engine& e = GetEngine();
  // The lambda keeps only the name's pointer, so callers must pass text that outlives the call,
  // such as a literal. The button is looked up on delivery, and one that is inactive by then gets
  // no click.
  e.QueueInput([&e, buttonName] {
    if (engine::SceneObject* o = e.FindActiveObject(buttonName))
      if (auto* button = o->GetComponent<engine::Button>()) button->Click();
  });
}

engine::Vec3 AutoPlayer::HeapCentre() const {
  std::vector<HaystackManager*> heaps;
  GetEngine().FindAll(heaps);
  if (heaps.empty()) return {};
  engine::Vec3 c = heaps.front()->Object().Position();
  // Height is dropped, so a distance measured from this point to a prop also grows with the prop's
  // height above zero.
  return {c.x, 0, c.z};
}

engine::Vec3 AutoPlayer::AimPoint(engine::SceneObject& item) const {
  physics::Collider* collider = item.GetComponent<physics::Collider>();
  if (!collider) collider = item.GetComponentInChildren<physics::Collider>(false);
  if (!collider) return item.Position();
  return collider->Object().TransformPoint(collider->Center());
}

// A prop still in its haystack, or the revealed needle.
bool AutoPlayer::IsWanted(engine::SceneObject* item) const {
  // The needle passes on its tag alone, while any other item also needs a PropItem that has a
  // manager and is not yet picked.
  if (!item || !item->ActiveInHierarchy() || !item->GetComponent<Hitobjects>()) return false;
  if (player && item->Tag() == player->needleTag) return true;
  auto* prop = item->GetComponentInChildren<PropItem>(false);
  return prop && prop->Manager() && !prop->HasBeenPicked();
}

engine::SceneObject* AutoPlayer::ChooseTarget() {
  std::vector<Hitobjects*> items;
  GetEngine().FindAll(items);
  engine::Vec3 centre = HeapCentre();
  engine::Vec3 me = player->Object().Position();
  engine::SceneObject* best = nullptr;
  float bestScore = -1e30f;
  bool anySkipped = false;
  for (Hitobjects* h : items) {
    engine::SceneObject* item = &h->Object();
    if (!IsWanted(item) || item == player->HoldObject()) continue;
    if (std::find(skipped.begin(), skipped.end(), item) != skipped.end()) {
      anySkipped = true;
      continue;
    }
    engine::Vec3 p = AimPoint(*item);
    // The needle first; otherwise peel the heap from the outside, preferring what is near.
    float outside = (p - centre).Length();
    engine::Vec3 toMe = me - p;
    float near = std::sqrt(toMe.x * toMe.x + toMe.z * toMe.z);
    // With no needle in view of the search, a prop 2 from the centre and 1 from the player scores
    // 1.65 and beats one at 2.2 and 3, which scores 1.15. The 1000 puts the needle ahead at
    // ordinary scene distances.
    float score = outside - 0.35f * near + (item->Tag() == player->needleTag ? 1000.0f : 0.0f);
    if (score > bestScore) {
      bestScore = score;
      best = item;
    }
  }
  // When only skipped items remain they get another chance. The second call finds the list empty,
  // so it cannot recurse again.
  if (!best && anySkipped) {
    skipped.clear();
    return ChooseTarget();
  }
  return best;
}

void AutoPlayer::ApplyView() {
  engine::SceneObject& body = player->Object();
  engine::Camera* cam = player->AimCamera() ? player->AimCamera() : GetEngine().MainCamera();
  // Body turns left and right; the camera looks up and down, as a first-person rig does.
  if (!cam || &cam->Object() != &body) body.SetRotation(engine::Quat::Euler(0, yaw, 0));
  if (cam) cam->Object().SetRotation(engine::Quat::Euler(pitch, yaw, 0));
}

// Limits both movement and turning by dt: at the default speeds a frame of 1/60 second allows
// about 0.058 units and 9 degrees. Height is never changed.
bool AutoPlayer::MoveAndLook(const engine::Vec3& stand, float yawDeg, float pitchDeg, float dt) {
  engine::SceneObject& body = player->Object();
  engine::Vec3 pos = body.Position();
  engine::Vec3 delta{stand.x - pos.x, 0, stand.z - pos.z};
  float distance = delta.Length();
  float step = walkSpeed * dt;
  if (distance > kStandTolerance) {
    engine::Vec3 move = distance <= step ? delta : delta * (step / distance);
    body.SetPosition(pos + move);
  }
  float turn = turnSpeed * dt;
  // Wrapping the difference takes the short way round: from 170 to -170 it is 20, not -340, so a 9
  // degree step gives 179.
  yaw = WrapDegrees(yaw + StepTowards(0, WrapDegrees(yawDeg - yaw), turn));
  pitch = StepTowards(pitch, std::clamp(pitchDeg, -85.0f, 85.0f), turn);
  ApplyView();
  // The distance was measured before the move, so being within one step means this call has
  // already arrived. Pitch is compared with the clamped goal, since a steeper one could never be
  // reached.
  return distance <= std::max(step, kStandTolerance) &&
         std::fabs(WrapDegrees(yawDeg - yaw)) < kAimTolerance &&
         std::fabs(std::clamp(pitchDeg, -85.0f, 85.0f) - pitch) < kAimTolerance;
}

void AutoPlayer::OnFrame() {
  if (!FindPlayer() || state == State::Done) return;
  float dt = GetEngine().DeltaTime();
  if (dt <= 0) return;  // paused time: a player's hands stop too

  if (!dismissedInstructions) {
    // Set whether or not the button is there, so the click is queued once per player found.
    dismissedInstructions = true;
    Click("InstructionOkButton");
  }
  // The timed ad break's panel: carry on through its interstitial, as a player would.
  if (GetEngine().FindActiveObject("AdBreakContinueButton")) Click("AdBreakContinueButton");
  engine::Camera* cam = player->AimCamera() ? player->AimCamera() : GetEngine().MainCamera();
  if (!cam) return;

  switch (state) {
    case State::Choose: {
      // An item already in hand has to be thrown before another is chosen.
      if (player->HoldObject()) {
        Enter(State::TurnAway);
        break;
      }
      engine::SceneObject* next = ChooseTarget();
      if (!next) break;  // nothing left to take (yet)
      target = next->Handle();
      attempts = 0;
      Enter(State::Approach);
      break;
    }
    case State::Approach: {
      // The target can vanish or be picked during the walk, so it is checked again each frame
      // before it is dereferenced.
      if (!IsWanted(target.Get())) {
        Enter(State::Choose);
        break;
      }
      engine::Vec3 p = AimPoint(*target);
      engine::Vec3 centre = HeapCentre();
      engine::Vec3 me = player->Object().Position();
      engine::Vec3 out{p.x - centre.x, 0, p.z - centre.z};
      // A prop almost above the heap's centre gives no useful outward direction, so the player's
      // side of it is used, and a fixed direction if that is also near zero.
      if (out.Length() < 0.25f) out = {me.x - p.x, 0, me.z - p.z};
      if (out.Length() < 1e-3f) out = {0, 0, -1};
      out = out.Normalized();
      // Each failed attempt stands closer: 1.4, then 0.98, then 0.56 at the default distance.
      float d = standDistance * (1.0f - 0.3f * static_cast<float>(attempts));
      engine::Vec3 stand{p.x + out.x * d, me.y, p.z + out.z * d};
      // Aim from where the eye will be once there.
      engine::Vec3 eyeOffset = cam->Object().Position() - me;
      float wantYaw, wantPitch;
      LookAngles(stand + eyeOffset, p, wantYaw, wantPitch);
      if (MoveAndLook(stand, wantYaw, wantPitch, dt)) Enter(State::Confirm);
      break;
    }
    case State::Confirm: {
      // The first frame here only waits; the second reads the target, after the new view has had a
      // frame to take effect.
      if (++waitFrames < kSettleFrames) break;
      engine::SceneObject* aimed = player->CurrentTarget();
      // Whichever wanted item is in view will do, even if it is not the one chosen.
      if (IsWanted(aimed)) {
        Click("PickButton");
        Enter(State::WaitPick);
      } else if (++attempts < kAttemptsPerTarget) {
        Enter(State::Approach);  // closer this time
      } else {
        // Passed over until ChooseTarget has nothing else to offer.
        skipped.push_back(target);
        Enter(State::Choose);
      }
      break;
    }
    case State::WaitPick: {
      if (engine::SceneObject* held = player->HoldObject()) {
        ++picks;
        if (held->Tag() == player->needleTag) {
          Enter(State::Done);
          break;
        }
        Enter(State::TurnAway);
      } else if (++waitFrames > kMaxWaitFrames) {
        // The click brought nothing, so choose again; the target is not marked as skipped.
        Enter(State::Choose);
      }
      break;
    }
    case State::TurnAway: {
      if (!player->HoldObject()) {
        Enter(State::Choose);
        break;
      }
      engine::Vec3 centre = HeapCentre();
      engine::Vec3 me = player->Object().Position();
      engine::Vec3 away{me.x - centre.x, 0, me.z - centre.z};
      if (away.Length() < 1e-3f) away = {0, 0, -1};
      // Even throws go to one side and odd ones to the other, so props do not all land in the same
      // place.
      float spread = (throws % 2 == 0 ? 1.0f : -1.0f) * throwYawSpread;
      float wantYaw = std::atan2(away.x, away.z) * kRadToDeg + spread;
      // The stand point is the present position, so this only turns the view.
      if (MoveAndLook(me, wantYaw, throwPitch, dt)) {
        Click("ThrowButton");
        ++throws;
        Enter(State::WaitThrow);
      }
      break;
    }
    case State::WaitThrow: {
      // If the item is still held after the wait, Choose leads straight back to TurnAway, now with
      // the opposite spread.
      if (!player->HoldObject() || ++waitFrames > kMaxWaitFrames) Enter(State::Choose);
      break;
    }
    case State::Done:
      break;
  }
}
