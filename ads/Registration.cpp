#include "ads/Registration.h"

#include "ads/AdLoopController.h"
#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/ComponentRegistry.h"

void RegisterAdsComponents() {
  [[maybe_unused]] auto& registry = engine::ComponentRegistry::Instance();
  RegisterKovaAdsScriptCommands();
  registry.Register<AdmobAdsManager>("AdmobAdsManager");
  RegisterAdmobScriptCommands();
  registry.Register<MaxMediationManager>("MaxMediationManager");
  RegisterMaxScriptCommands();
  registry.Register<AdLoopController>("AdLoopController");
  registry.Register<AdsConfigManager>("AdsConfigManager");
  RegisterAdsConfigScriptCommands();
}
