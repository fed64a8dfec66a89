// Simulated SolarEngine: records every call in the analytics JSON Lines file (service
// "solarengine"); init and attribution callbacks are posted to the main-thread queue after the
// configured delays, with codes that scripts may force. App keys are never written out.
#pragma once

#include <optional>

#include "platform/engine/MainThreadQueue.h"
#include "platform/services/AnalyticsLog.h"
#include "platform/services/ServiceSettings.h"
#include "platform/services/solarengine/SolarEngineSdk.h"

namespace services::solarengine {

class SimulatedSolarEngine final : public SolarEngineSdk {
 public:
  SimulatedSolarEngine(engine::MainThreadQueue& queue, const std::string& analyticsPath,
                       const ServiceSettings& settings, std::function<double()> realClock = {});

  Status PreInitSeSdk(const std::string& appKey) override;
  Status InitSeSdk(const std::string& appKey, const SEConfig& config) override;
  Status TrackAdImpression(const AdImpressionAttributes& attributes) override;

  // Scripted controls.
  void ForceNextInitCode(int code) { forcedInit_ = code; }
  void ForceNextAttribution(int code, std::optional<Attribution> record) {
    forcedAttribution_ = std::make_pair(code, std::move(record));
  }
  bool Initialized() const { return initialized_; }

 private:
  engine::MainThreadQueue& queue_;
  AnalyticsLog log_;
  SolarEngineSettings settings_;
  bool scripted_;
  bool preInitialized_ = false;
  bool initialized_ = false;
  std::optional<int> forcedInit_;
  std::optional<std::pair<int, std::optional<Attribution>>> forcedAttribution_;
  AliveToken alive_ = MakeAliveToken();
};

}  // namespace services::solarengine
