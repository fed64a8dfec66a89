/*
 * Puts the remote configuration manager into the engine's component registry under its class name.
 */
#include "remoteconfig/Registration.h"

#include "platform/engine/ComponentRegistry.h"
#include "remoteconfig/RemoteConfigManager.h"

void RegisterRemoteConfigComponents() {
  auto& registry = engine::ComponentRegistry::Instance();
  registry.Register<RemoteConfigManager>("RemoteConfigManager");
}
