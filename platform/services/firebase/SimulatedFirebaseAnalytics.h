// Simulated Firebase Analytics: records every call in the analytics JSON Lines file (service
// "firebase"), holding events and user properties to the real service's limits (a violating
// event or property is refused, a violating parameter dropped; each counted and named in one
// diagnostic line); the dependency check completes on its own std::thread after the configured
// delay with the configured (or scripted) status (on the frame thread, through the engine's
// queue, when the delay is counted on the engine's clock: CountDelayOn); a script may hold checks
// pending and release them later. Thread-safe; the destructor joins the workers, and a check still
// waiting or held then is abandoned without running its completion.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/engine/MainThreadQueue.h"
#include "platform/services/AnalyticsLog.h"
#include "platform/services/ServiceSettings.h"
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
  void FailNextCheckStart(std::string error);  // the next check does not start
  void FailNextLogEvent(std::string error);    // the next LogEvent answers this error
  bool CollectionEnabled() const { return collection_; }
  // Holds every dependency check pending until ReleaseChecks: a check started while held, or
  // whose delay runs out while held, neither completes nor counts as work in flight, so the game
  // stays "not ready yet" for as long as a script wants.
  void HoldChecks();
  // Ends the hold: each held check completes at once on its worker, with the status then in
  // force (headless, the next frame waits for it). Answers how many checks were held.
  size_t ReleaseChecks();
  bool ChecksHeld() const { return held_; }
  // Events, parameters and user properties dropped for breaking the service's limits.
  uint64_t Violations() const { return violations_; }
  // Runs on the calling thread for every violation counted, with its diagnostic text.
  Signal<const std::string&> ViolationFound;
  void SetCheckLatencySeconds(double seconds) { latency_ = seconds; }
  // Reports the dependency check's worker as work in flight (headless runs wait for it).
  void SetWorkTracker(engine::MainThreadQueue* queue) { tracker_ = queue; }
  // Counts the check's delay on the engine's real clock (the queue's delayed posts) instead of
  // the wall clock: headless runs, whose real clock is simulated, then never wait for it. The
  // check then completes on the thread that drains the queue (the frame thread, at the start
  // of the frame in which the delay is over; a released check in the next frame), with no
  // worker thread.
  void CountDelayOn(engine::MainThreadQueue* queue) { delayQueue_ = queue; }

 private:
  void StartWorker(std::function<void(DependencyStatus)> completion, double delay);
  // The check's completion posted to delayQueue_ after `delay` seconds of its clock.
  void CompleteOnQueue(std::function<void(DependencyStatus)> completion, double delay);
  engine::MainThreadQueue* tracker_ = nullptr;
  engine::MainThreadQueue* delayQueue_ = nullptr;
  std::shared_ptr<bool> alive_ =
      std::make_shared<bool>(true);  // delayed posts and the browser build's checks
  Status Record(const std::string& kind, const std::string& name, const AnalyticsParams& params,
                bool validateName);

  void Violation(const std::string& text);  // counts it and writes the diagnostic line

  AnalyticsLog log_;
  std::atomic<uint64_t> violations_{0};
  std::atomic<DependencyStatus> status_;
  std::atomic<bool> collection_{false};
  std::atomic<double> latency_;
  std::mutex mutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::optional<std::string> failNextCheck_;
  std::optional<std::string> failNextLog_;
  std::atomic<bool> held_{false};
  std::vector<std::function<void(DependencyStatus)>> heldChecks_;  // under mutex_
  std::vector<std::thread> workers_;
};

}  // namespace services::firebase
