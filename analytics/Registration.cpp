/*
 * Makes the three analytics components known to the engine's component registry, each under a
 * string equal to its class name.
 */
#include "analytics/Registration.h"

#include "analytics/FirebaseAnalytics.h"
#include "analytics/SDKsActivator.h"
#include "analytics/SolarEngineManager.h"
#include "platform/engine/ComponentRegistry.h"

void RegisterAnalyticsComponents() {
  [[maybe_unused]] auto& registry = engine::ComponentRegistry::Instance();
  registry.Register<FirebaseAnalytics>("FirebaseAnalytics");
  registry.Register<SolarEngineManager>("SolarEngineManager");
  registry.Register<SDKsActivator>("SDKsActivator");
}
