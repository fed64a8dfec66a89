/*
 * Registers the four ad component types with the engine's registry under their class names, and
 * points the remote config's version-rule hook at Kova_AdsManager::HideBanner, so that a rule
 * which hides ads takes the banner down.
 */
#include "ads/Registration.h"

#include "ads/AdLoopController.h"
#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/ComponentRegistry.h"
#include "remoteconfig/RemoteConfigManager.h"

void RegisterAdsComponents() {
  [[maybe_unused]] auto& registry = engine::ComponentRegistry::Instance();
  RemoteConfigManager::OnVersionRuleHidesAds = [] { Kova_AdsManager::HideBanner(); };
  registry.Register<AdmobAdsManager>("AdmobAdsManager");
  registry.Register<MaxMediationManager>("MaxMediationManager");
  registry.Register<AdLoopController>("AdLoopController");
  registry.Register<AdsConfigManager>("AdsConfigManager");
}
