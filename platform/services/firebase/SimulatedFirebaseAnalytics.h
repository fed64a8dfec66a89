// Simulated Firebase Analytics: records every call in the analytics JSON Lines file (service
// "firebase"); the dependency check completes on its own std::thread after the configured delay
// with the configured (or scripted) status. Thread-safe; the destructor joins the workers, and a
// check still waiting then is abandoned without running its completion.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/services/AnalyticsLog.h"
#include "platform/services/ServiceSettings.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/services/firebase/FirebaseAnalyticsSdk.h"

namespace services::firebase {

class SimulatedFirebaseAnalytics final : public FirebaseAnalyticsSdk {
 public:
  SimulatedFirebaseAnalytics(const std::string& analyticsPath, const ServiceSettings& settings,
                             std::function<double()> realClock = {});
  ~SimulatedFirebaseAnalytics() override;

  Status CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> completion) override;
  void SetAnalyticsCollectionEnabled(bool enabled) override;
  Status LogEvent(const std::string& name, const std::string& parameterName,
                  const std::string& parameterValue) override;
  Status LogEvent(const std::string& name, const std::vector<Parameter>& parameters) override;
  Status SetUserProperty(const std::string& name, const std::string& value) override;
  // Runs on the calling thread for every user property accepted (the remote configuration's
  // conditions read them).
  Signal<const std::string&, const std::string&> UserPropertySet;

  // Scripted controls.
  void SetDependencyStatus(DependencyStatus status) { status_ = status; }  // later checks
  void FailNextCheckStart(std::string error);   // the next check does not start
  void FailNextLogEvent(std::string error);     // the next LogEvent answers this error
  bool CollectionEnabled() const { return collection_; }
  void SetCheckLatencySeconds(double seconds) { latency_ = seconds; }
  // Reports the dependency check's worker as work in flight (headless runs wait for it).
  void SetWorkTracker(engine::MainThreadQueue* queue) { tracker_ = queue; }

 private:
  engine::MainThreadQueue* tracker_ = nullptr;
  Status Record(const std::string& kind, const std::string& name, const AnalyticsParams& params,
                bool validateName);

  AnalyticsLog log_;
  std::atomic<DependencyStatus> status_;
  std::atomic<bool> collection_{false};
  std::atomic<double> latency_;
  std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::optional<std::string> failNextCheck_;
  std::optional<std::string> failNextLog_;
  std::vector<std::thread> workers_;
};

}  // namespace services::firebase
