// The service SDK simulations the program runs with: made from the settings, registered in
// the engine's service locator under their interfaces, and kept told of the network's
// reachability before every frame.
#pragma once

#include <memory>
#include <string>

#include "platform/services/AdStage.h"
#include "platform/services/ServiceSettings.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"
#include "platform/services/max/SimulatedMax.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"
#include "platform/services/solarengine/SimulatedSolarEngine.h"

namespace engine {
class Engine;
}

namespace app {

class ServiceHub {
 public:
  ServiceHub(engine::Engine& engine, const services::ServiceSettings& settings,
             const std::string& dataDir);
  ~ServiceHub();
  void BeforeFrame();  // passes reachability on to the remote configuration service

  services::AdStage stage;
  // The ad networks' lines in the analytics file (consent and served ads, once consent is asked).
  std::unique_ptr<services::AnalyticsLog> adLog;
  std::unique_ptr<services::admob::SimulatedAdmob> admob;
  std::unique_ptr<services::max::SimulatedMax> max;
  std::unique_ptr<services::firebase::SimulatedFirebaseAnalytics> firebase;
  std::unique_ptr<services::solarengine::SimulatedSolarEngine> solarengine;
  std::unique_ptr<services::remoteconfig::SimulatedRemoteConfig> remoteConfig;

 private:
  engine::Engine& engine_;
};

}  // namespace app
