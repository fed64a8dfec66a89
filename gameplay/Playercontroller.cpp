#include "gameplay/Playercontroller.h"

#include "gameplay/Hitobjects.h"
#include "gameplay/UIManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"
#include "platform/physics/Raycast.h"
#include "platform/physics/Rigidbody.h"

namespace {

// Every layer except layer 2, the layer of objects that rays ignore.
constexpr int kPickLayerMask = -5;

// The item's own rigid body, else the first one among its active descendants.
physics::Rigidbody* ItemBody(engine::SceneObject& item) {
  if (auto* body = item.GetComponent<physics::Rigidbody>()) return body;
  return item.GetComponentInChildren<physics::Rigidbody>(false);
}

void SetButtonActive(engine::Ref<engine::Button> UIManager::*button, bool active) {
  auto hud = UIManager::Instance;
  if (!hud) return;
  auto& ref = (*hud).*button;
  if (ref) ref->Object().SetActive(active);
}

}  // namespace

void Playercontroller::TakeMainCameraIfAbsent() {
  if (playerCamera) return;
  if (engine::Camera* main = GetEngine().MainCamera())
    playerCamera = main->HandleAs<engine::Camera>();
}

void Playercontroller::OnFirstFrame() {
  TakeMainCameraIfAbsent();
  auto hud = UIManager::Instance;
  if (!hud) return;
  // Remove before adding so that exactly one listener stays even if the wiring runs again.
  // The listeners hold a handle, not `this`: a button may outlive the controller.
  auto self = HandleAs<Playercontroller>();
  if (hud->pickbutton) {
    hud->pickbutton->onClick.RemoveListener({this, "PickObject"});
    hud->pickbutton->onClick.AddListener({this, "PickObject"}, [self] {
      if (self) self->PickObject();
    });
  }
  if (hud->throwbutton) {
    hud->throwbutton->onClick.RemoveListener({this, "DropObject"});
    hud->throwbutton->onClick.AddListener({this, "DropObject"}, [self] {
      if (self) self->DropObject();
    });
  }
  if (hud->pickbutton) hud->pickbutton->Object().SetActive(false);
  if (hud->throwbutton) hud->throwbutton->Object().SetActive(false);
}

void Playercontroller::OnFrame() { DetectObject(); }

void Playercontroller::DetectObject() {
  if (holdObject) {
    HidePickButton();
    return;
  }
  TakeMainCameraIfAbsent();
  if (!playerCamera) return;  // target and highlight stay as they were

  const physics::RaycastHit& hit = AimRay(AimViewRay());
  if (!aim_.got || !hit.object) {
    ClearTarget();
    return;
  }
  engine::SceneObject* hitObject = hit.object.Get();
  Hitobjects* hitobjects = aimedItem_.InParent(hitObject);
  if (!hitobjects) {
    ClearTarget();
    return;
  }
  engine::SceneObject* item = &hitobjects->Object();
  const int holdLayer = HoldLayer();
  if (holdLayer != -1 && holdLayer == item->Layer()) {
    ClearTarget();
    return;
  }
  if (currentTarget != item) {
    DisableCurrentOutline();
    currentTarget = item->Handle();
    engine::Outline* outline = item->GetComponent<engine::Outline>();
    if (!outline) outline = hitObject->GetComponentInParent<engine::Outline>();
    if (outline) {
      outline->SetEnabled(true);
      currentOutline = outline->HandleAs<engine::Outline>();
    }
  }
  ShowPickButton();
}

const engine::Ray& Playercontroller::AimViewRay() {
  // The centre of the view depends only on the camera's world pose and near plane: the ray
  // is worked out again when either changed (the pose's version covers every ancestor).
  engine::Camera* camera = playerCamera.Get();
  const std::uint64_t version = camera->Object().WorldVersion();
  if (view_.camera.Get() != camera || view_.version != version ||
      view_.nearClip != camera->nearClip) {
    view_.ray = camera->ViewportPointToRay({0.5f, 0.5f, 0});
    view_.camera = playerCamera;
    view_.version = version;
    view_.nearClip = camera->nearClip;
  }
  return view_.ray;
}

const physics::RaycastHit& Playercontroller::AimRay(const engine::Ray& ray) {
  // The same ray into an unchanged world gives the same answer: the last one is kept. The
  // ray is compared exactly, so any move of the camera casts again.
  const uint64_t revision = physics::WorldRevision(GetEngine());
  const bool same = aim_.valid && revision == aim_.revision && ray.origin == aim_.ray.origin &&
                    ray.direction == aim_.ray.direction && pickRange == aim_.range;
  if (!same) {
    aim_.hit = {};
    aim_.got = physics::Raycast(GetEngine(), ray, pickRange, kPickLayerMask, aim_.hit);
    aim_.valid = true;
    aim_.revision = revision;
    aim_.ray = ray;
    aim_.range = pickRange;
    ++aimCasts_;
  }
  return aim_.hit;
}

int Playercontroller::HoldLayer() {
  const std::uint64_t version = GetEngine().LayerNamesVersion();
  if (version != holdLayerVersion_ || holdLayerName != holdLayerKey_) {
    holdLayer_ = GetEngine().LayerFromName(holdLayerName);
    holdLayerKey_ = holdLayerName;
    holdLayerVersion_ = version;
  }
  return holdLayer_;
}

void Playercontroller::ClearTarget() {
  currentTarget.Reset();
  DisableCurrentOutline();
  HidePickButton();
}

void Playercontroller::DisableCurrentOutline() {
  if (currentOutline) {
    currentOutline->SetEnabled(false);
  }
  currentOutline.Reset();
}

void Playercontroller::PickObject() {
  engine::SceneObject* item = currentTarget.Get();
  if (!item || !item->GetComponent<Hitobjects>()) return;
  engine::Outline* ownOutline = item->GetComponent<engine::Outline>();
  holdObject = item->Handle();

  if (physics::Rigidbody* body = ItemBody(*item)) {
    body->SetKinematic(true);
    body->SetUseGravity(false);
    body->SetVelocity({0, 0, 0});
    body->SetAngularVelocity({0, 0, 0});
  }
  currentScale = item->LocalScale();
  const int holdLayer = HoldLayer();
  if (holdLayer != -1) SetLayerRecursively(item, holdLayer);

  // Snap onto the hold point, keeping the world size. Without a hold point the item is held
  // at the camera (a scene without one is misconfigured; the item must still leave the pile).
  engine::SceneObject* hand = holdPoint.Get();
  if (!hand && playerCamera) hand = &playerCamera->Object();
  item->SetParent(hand, true);
  if (hand) {
    item->SetLocalPosition({0, 0, 0});
    item->SetLocalRotation(engine::Quat::Identity());
  }

  // A highlight found on an ancestor during aiming is not switched off here.
  if (ownOutline) ownOutline->SetEnabled(false);
  currentOutline.Reset();
  currentTarget.Reset();
  HidePickButton();
  ShowThrowButton();

  if (item->Tag() == needleTag) {
    engine::Console::Log("Needle found! Level Complete.");
    onLevelComplete.Invoke();
  }
}

void Playercontroller::DropObject() {
  engine::SceneObject* item = holdObject.Get();
  if (!item) return;
  item->SetParent(nullptr, true);
  int defaultLayer = GetEngine().LayerFromName(defaultLayerName);
  if (defaultLayer != -1) SetLayerRecursively(item, defaultLayer);
  physics::Rigidbody* body = ItemBody(*item);
  if (auto* hitobjects = item->GetComponent<Hitobjects>()) hitobjects->EnableHit = true;
  if (body) {
    body->SetKinematic(false);
    body->SetUseGravity(true);
    TakeMainCameraIfAbsent();
    // Without a camera there is no view direction: the item just falls.
    if (playerCamera)
      body->AddForce(playerCamera->Forward().Normalized() * throwForce,
                     physics::ForceMode::Impulse);
  }
  item->SetLocalScale(currentScale);
  holdObject.Reset();
  HideThrowButton();
  HidePickButton();
}

void Playercontroller::SetLayerRecursively(engine::SceneObject* obj, int newLayer) {
  if (!obj) return;
  obj->SetLayer(newLayer);
  for (engine::SceneObject* child : obj->Children()) SetLayerRecursively(child, newLayer);
}

void Playercontroller::ShowPickButton() { SetButtonActive(&UIManager::pickbutton, true); }
void Playercontroller::HidePickButton() { SetButtonActive(&UIManager::pickbutton, false); }
void Playercontroller::ShowThrowButton() { SetButtonActive(&UIManager::throwbutton, true); }
void Playercontroller::HideThrowButton() { SetButtonActive(&UIManager::throwbutton, false); }
