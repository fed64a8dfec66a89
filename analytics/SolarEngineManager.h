// SolarEngineManager: connects the game to the SolarEngine attribution service. Its first frame
// initialises the SDK with the scene's app key and logs the init and attribution outcomes; two
// static reporters turn a MAX impression or an AdMob paid event into a SolarEngine ad-impression
// report. Hooks: OnFirstFrame. Talks to the SolarEngine SDK found in the engine's service locator.
#pragma once

#include <optional>
#include <string>

#include "platform/engine/Component.h"
#include "platform/services/admob/AdmobSdk.h"
#include "platform/services/max/MaxSdk.h"
#include "platform/services/solarengine/SolarEngineSdk.h"

namespace engine {
class Engine;
}

class SolarEngineManager : public engine::Component {
 public:
  // The SolarEngine app key of this application, set on the scene object. Never logged.
  std::string appId;

  void OnFirstFrame() override { InitializeSDK(); }

  void InitializeSDK();

  // SDK callbacks; they only write to the console.
  static void OnInitCallback(int code);
  static void AttributionCallback(
      int code, const std::optional<services::solarengine::Attribution>& attribution);

  // Reports one MAX impression: eCPM = revenue x 1000 in double precision, "MAX", "USD".
  // `engine` is where the SolarEngine SDK is registered; nothing is reported without one.
  static void RevReport_Max(engine::Engine& engine, const std::string& adUnitId,
                            const services::max::AdInfo& impressionData);
  // Reports one AdMob paid event: the micro-units are divided in single precision first.
  static void RevReport_Admob(engine::Engine& engine, const services::admob::AdValue& adValue,
                              const std::string& adUnitId);
  // The eCPM of an AdMob paid event: (float)micros / 1e6f, widened, x 1000.
  static double AdmobEcpm(int64_t valueMicros);

  static void Reflect(SolarEngineManager& self, engine::FieldVisitor& v) {
    v.Value("appId", self.appId);
  }
};
