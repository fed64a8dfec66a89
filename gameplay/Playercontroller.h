// Playercontroller: the player's hands. Every frame a ray from the centre of the camera's view
// looks for the nearest pickable item (a Hitobjects) within pickRange, lights its outline and
// shows the HUD's pick button; pick attaches the item to the hold point (the needle completes
// the level), throw releases it with an impulse along the view. Hooks: OnFirstFrame wires the
// HUD buttons of UIManager::Instance, OnFrame aims. Never moves the camera.
#pragma once

#include <string>

#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Renderers.h"
#include "platform/engine/SceneObject.h"
#include "platform/physics/Raycast.h"

class Hitobjects;

class Playercontroller : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> holdPoint;  // where a held item is attached
  engine::Ref<engine::Camera> playerCamera;    // the aiming view; the main camera when absent
  std::string needleTag = "Needle";
  engine::Event onLevelComplete;             // raised when an item tagged needleTag is picked
  float pickRange = 4;                       // length of the pick ray, world units
  std::string defaultLayerName = "Default";  // layer of a thrown item and its descendants
  std::string holdLayerName = "HoldItem";    // layer of a held item; never targeted
  float throwForce = 2;                      // throw impulse along the camera's forward

  void OnFirstFrame() override;
  void OnFrame() override;

  // Read-only views of the controller's state (tests, the autoplay player).
  engine::SceneObject* CurrentTarget() const { return currentTarget.Get(); }
  engine::SceneObject* HoldObject() const { return holdObject.Get(); }
  engine::Outline* CurrentOutline() const { return currentOutline.Get(); }
  engine::Camera* AimCamera() const { return playerCamera.Get(); }
  // Rays actually cast by the aim (an unchanged view of an unchanged world casts none).
  std::uint64_t AimCasts() const { return aimCasts_; }

  static void SetLayerRecursively(engine::SceneObject* obj, int newLayer);

  static void Reflect(Playercontroller& c, engine::FieldVisitor& v) {
    v.Value("holdPoint", c.holdPoint);
    v.Value("playerCamera", c.playerCamera);
    v.Value("needleTag", c.needleTag);
    v.Value("onLevelComplete", c.onLevelComplete);
    v.Value("pickRange", c.pickRange);
    v.Value("defaultLayerName", c.defaultLayerName);
    v.Value("holdLayerName", c.holdLayerName);
    v.Value("throwForce", c.throwForce);
  }

 private:
  void DetectObject();
  void PickObject();
  void DropObject();
  void ClearTarget();
  void DisableCurrentOutline();
  void ShowPickButton();
  void HidePickButton();
  void ShowThrowButton();
  void HideThrowButton();
  void TakeMainCameraIfAbsent();
  int HoldLayer();  // holdLayerName's layer, -1 when unknown; looked up when either changed
  // The pick ray's answer (aim_.got, the hit), cast only when the ray, the range or the
  // physics world (physics::WorldRevision) changed since the last cast.
  const physics::RaycastHit& AimRay(const engine::Ray& ray);
  const engine::Ray& AimViewRay();  // the ray from the centre of playerCamera's view

  struct ViewMemo {
    engine::Ref<engine::Camera> camera;
    std::uint64_t version = 0;  // the camera object's world version
    float nearClip = 0;
    engine::Ray ray{};
  };
  ViewMemo view_;

  struct AimMemo {
    bool valid = false;
    bool got = false;
    std::uint64_t revision = 0;
    engine::Ray ray{};
    float range = 0;
    physics::RaycastHit hit;
  };
  AimMemo aim_;
  std::uint64_t aimCasts_ = 0;

  engine::Ref<engine::SceneObject> currentTarget;
  engine::Ref<engine::SceneObject> holdObject;
  engine::Ref<engine::Outline> currentOutline;
  engine::Vec3 currentScale{};
  engine::ComponentLookup<Hitobjects> aimedItem_;  // the item behind the aimed-at collider
  std::string holdLayerKey_;                       // the name holdLayer_ was looked up for
  std::uint64_t holdLayerVersion_ = 0;             // the layer names it was looked up in
  int holdLayer_ = -1;
};
