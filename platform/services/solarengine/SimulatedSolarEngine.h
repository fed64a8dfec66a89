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
  // The code the next InitSeSdk answers, whatever its key.
  void ForceNextInitCode(int code) { forcedInit_ = code; }
  // What the next attribution callback reports (read when it is delivered, so it may be staged
  // while an initialisation is under way).
  void ForceNextAttribution(int code, std::optional<Attribution> record) {
    forcedAttribution_ = std::make_pair(code, std::move(record));
  }
  // A further attribution callback after the first has been delivered (an attribution that
  // changed): logged and delivered at the next turn of the main-thread queue to the callback of
  // the last successful initialisation. False when no initialisation has succeeded.
  bool DeliverAttribution(int code, std::optional<Attribution> record);
  bool Initialized() const { return initialized_; }
  // The code of the last InitSeSdk (empty before the first); answered or about to be.
  std::optional<int> InitCode() const { return initCode_; }
  // A successful initialisation's attribution callback has been delivered.
  bool AttributionDelivered() const { return attributionDelivered_; }

 private:
  engine::MainThreadQueue& queue_;
  AnalyticsLog log_;
  SolarEngineSettings settings_;
  bool scripted_;
  bool preInitialized_ = false;
  bool initialized_ = false;
  std::optional<int> forcedInit_;
  std::optional<std::pair<int, std::optional<Attribution>>> forcedAttribution_;
  std::optional<int> initCode_;
  bool attributionDelivered_ = false;
  // The attribution callback of the last successful initialisation.
  std::function<void(int, const std::optional<Attribution>&)> attributionCallback_;
  void Deliver(int code, const std::optional<Attribution>& record);  // logs, then the callback
  AliveToken alive_ = MakeAliveToken();
};

}  // namespace services::solarengine
