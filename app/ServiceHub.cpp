/*
 * Builds the simulated ad, analytics and remote configuration services, wires them together and
 * publishes them in the engine's service locator. Both ad networks share one stage and one
 * analytics log; signals between Firebase and remote configuration carry user properties one way
 * and the held conditions the other. The engine must outlive the hub, because the clock, the queue
 * and the destructor reach back into it. BeforeFrame carries network reachability in and failed
 * analytics writes out to the console.
 */
#include "app/ServiceHub.h"

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/services/AnalyticsLog.h"

namespace app {

ServiceHub::ServiceHub(engine::Engine& engine, const services::ServiceSettings& settings,
                       const std::string& dataDir)
    : engine_(engine) {
  auto clock = [&engine] { return engine.RealTime(); };
  stage.SetClock(clock);
  std::string analytics = dataDir + "/analytics.jsonl";
  admob = std::make_unique<services::admob::SimulatedAdmob>(engine.Queue(), stage, settings);
  max = std::make_unique<services::max::SimulatedMax>(engine.Queue(), stage, settings);
  adLog = std::make_unique<services::AnalyticsLog>(analytics, clock);
  admob->SetAnalyticsLog(adLog.get());
  max->SetAnalyticsLog(adLog.get());
  firebase =
      std::make_unique<services::firebase::SimulatedFirebaseAnalytics>(analytics, settings, clock);
  solarengine = std::make_unique<services::solarengine::SimulatedSolarEngine>(
      engine.Queue(), analytics, settings, clock);
  firebase->SetWorkTracker(&engine.Queue());
  remoteConfig = std::make_unique<services::remoteconfig::SimulatedRemoteConfig>(
      engine.Queue(), dataDir, settings, clock);
  remoteConfig->SetAppVersion(engine.App().Version());
  // Experiment groups reach the analytics file: the conditions that held, once per evaluation,
  // as the user property "rc_conditions"; the game's user properties reach the conditions.
  remoteConfig->ConditionsEvaluated.Connect([this](const std::vector<std::string>& held) {
    // Joined with commas and no spaces: "a" and "b" become "a,b"; when no condition held the value
    // is empty.
    std::string value;
    for (const std::string& name : held) value += (value.empty() ? "" : ",") + name;
    firebase->SetUserProperty("rc_conditions", value);
  });
  firebase->UserPropertySet.Connect([this](const std::string& name, const std::string& value) {
    remoteConfig->SetUserProperty(name, value);
  });
  auto& loc = engine.Services();
  // The locator gets raw pointers while the hub keeps ownership. Each simulation is entered under
  // its interface and its concrete type, both leading to the same object.
  loc.Set<services::AdStage>(&stage);
  loc.Set<services::admob::AdmobSdk>(admob.get());
  loc.Set<services::admob::SimulatedAdmob>(admob.get());
  loc.Set<services::max::MaxSdk>(max.get());
  loc.Set<services::max::SimulatedMax>(max.get());
  loc.Set<services::firebase::FirebaseAnalyticsSdk>(firebase.get());
  loc.Set<services::firebase::SimulatedFirebaseAnalytics>(firebase.get());
  loc.Set<services::solarengine::SolarEngineSdk>(solarengine.get());
  loc.Set<services::solarengine::SimulatedSolarEngine>(solarengine.get());
  loc.Set<services::remoteconfig::RemoteConfigService>(remoteConfig.get());
  loc.Set<services::remoteconfig::SimulatedRemoteConfig>(remoteConfig.get());
  // Sets the reachability once now, so a scene loaded before the first frame already finds it.
  BeforeFrame();
}

// The destructor body runs before the members are destroyed, so the locator is emptied while its
// pointers still lead to live objects.
ServiceHub::~ServiceHub() { engine_.Services().Clear(); }

void ServiceHub::BeforeFrame() {
  remoteConfig->SetReachable(engine_.GetNetwork().IsReachable());
  // Analytics writes may fail on any thread; the console hears of it here, once.
  if (std::string failure = services::AnalyticsLog::TakeWriteFailure(); !failure.empty())
    engine::Console::LogError(failure);
}

}  // namespace app
