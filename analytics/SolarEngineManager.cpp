/*
 * Sets up the SolarEngine SDK and turns the revenue of single ad impressions from two sources into
 * records of one shape. The reporters are static and take the engine as an argument, so they need
 * no instance of the component. The SDK is looked up among the engine's services on each call.
 * Both reporters scale the revenue of one impression by 1000, each with its own rounding.
 */
#include "analytics/SolarEngineManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using engine::Console;
namespace se = services::solarengine;

void SolarEngineManager::InitializeSDK() {
  Console::Log("Initializing Solar SDK");
  auto* sdk = GetEngine().Services().Get<se::SolarEngineSdk>();
  if (!sdk) return;
  // Pre-initialisation has to come before InitSeSdk; code 101 in OnInitCallback stands for its
  // absence.
  sdk->PreInitSeSdk(appId);
  se::SEConfig config;  // every option off, zero or empty except the SDK's own log output
  config.logEnabled = true;
  // Both callbacks are static members, so the SDK holds no pointer to this component through them.
  config.attributionCallback = &SolarEngineManager::AttributionCallback;
  config.initCompletedCallback = &SolarEngineManager::OnInitCallback;
  sdk->InitSeSdk(appId, config);
}

void SolarEngineManager::OnInitCallback(int code) {
  switch (code) {
    case 0:
      Console::Log("Solar Engine is initialized successfully");
      break;
    case 101:
      Console::LogError("Solar Engine initialization failed, as pre-initialization is not called");
      break;
    case 102:
      Console::LogError("Solar Engine initialization failed, due to illegal AppId");
      break;
    case 103:
      Console::LogError("Solar Engine initialization failed, due to null context (Android only)");
      break;
    case 104:
      Console::LogError(
          "Solar Engine initialization failed, due to missing distinct_id (Android only)");
      break;
    default:
      break;
  }
}

void SolarEngineManager::AttributionCallback(int code,
                                             const std::optional<se::Attribution>& attribution) {
  Console::Log("SEVeldt: errorCode : " + std::to_string(code));
  // An absent attribution is logged as an empty text, so the line appears in either case.
  Console::Log("SEVeldt: attribution : " +
               (attribution ? se::AttributionToText(*attribution) : ""));
  if (code != 0)
    Console::LogError("Solar Engine attribution failed");
  else
    Console::Log("Solar Engine attribution fetched successfully");
}

void SolarEngineManager::RevReport_Max(engine::Engine& engine, const std::string& adUnitId,
                                       const services::max::AdInfo& impressionData) {
  Console::Log("RevReport_Max: Reporting to SolarEngine");
  se::AdImpressionAttributes a;
  a.adNetworkPlatform = impressionData.networkName;
  a.mediationPlatform = "MAX";
  a.adNetworkAppID = "";
  a.adNetworkADID = adUnitId;
  a.adType = 1;
  // A revenue of 0.0025 for one impression gives an eCPM of about 2.5.
  a.ecpm = impressionData.revenue * 1000;
  a.currencyType = "USD";
  a.isRenderSuccess = true;
  a.customProperties = {{"source", std::string("MAX")}, {"format", impressionData.adFormat}};
  a.checkId = "";
  if (auto* sdk = engine.Services().Get<se::SolarEngineSdk>()) sdk->TrackAdImpression(a);
}

// Dividing by 1,000,000 gives whole currency units, multiplying by 1000 the value of a thousand
// impressions. The order and the precision of the two steps decide the last digits.
double SolarEngineManager::AdmobEcpm(int64_t valueMicros) {
  // The quotient is rounded to single precision before it is scaled, as the reporting side
  // has always sent it (2500 micros -> 2.4999999441206455, not 2.5).
  float perImpression = static_cast<float>(valueMicros) / 1000000.0f;
  // Widening before the multiplication adds no second rounding to single precision.
  return static_cast<double>(perImpression) * 1000;
}

void SolarEngineManager::RevReport_Admob(engine::Engine& engine,
                                         const services::admob::AdValue& adValue,
                                         const std::string& adUnitId) {
  Console::Log("RevReport_Admob: Reporting to SolarEngine");
  se::AdImpressionAttributes a;
  a.adNetworkPlatform = "AdMob";
  a.mediationPlatform = "admob";
  a.adNetworkAppID = "";
  a.adNetworkADID = adUnitId;
  a.adType = 1;
  a.ecpm = AdmobEcpm(adValue.valueMicros);
  // The currency comes with the event, so the amount is sent without conversion.
  a.currencyType = adValue.currencyCode;
  a.isRenderSuccess = true;
  a.customProperties = {{"source", std::string("AdMob")},
                        {"ad_value_type", std::string("AdValue")}};
  a.checkId = "";
  if (auto* sdk = engine.Services().Get<se::SolarEngineSdk>()) sdk->TrackAdImpression(a);
}
