/*
 * Runs each module's own registration function, engine components first, behind a flag local to
 * the function.
 */
#include "game/Registration.h"

#include "ads/Registration.h"
#include "analytics/Registration.h"
#include "gameplay/Registration.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/physics/PhysicsRegistration.h"
#include "platform/render/FirstPersonController.h"
#include "remoteconfig/Registration.h"
#include "shell/Registration.h"

void RegisterGameComponents() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call made from inside one of them would return at once.
  done = true;
  engine::RegisterEngineComponents();
  physics::RegisterPhysicsComponents();
  render::RegisterRenderComponents();
  RegisterRemoteConfigComponents();
  RegisterAdsComponents();
  RegisterAnalyticsComponents();
  RegisterGameplayComponents();
  RegisterShellComponents();
}
