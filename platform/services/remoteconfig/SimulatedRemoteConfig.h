// Simulated remote configuration + anonymous sign-in. The payload (a flat object or a template
// with conditions, RemoteTemplate.h) comes from the configured URL: file:// read at once from a
// regular file, http(s):// with libcurl on a worker thread that no frame waits for. The fetch
// rules of FetchRules.h decide between the cache, the request in flight and a new (conditional)
// request; the checked payload is cached re-serialised with its validators in the data
// directory (0600, written atomically) and serves offline fetches. Scripts can serve a payload
// or fail the next fetch. The main-thread queue must outlive this object. Finished workers are
// joined at the next fetch; the destructor aborts a download in progress and joins every worker.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/engine/MainThreadQueue.h"
#include "platform/services/ServiceSettings.h"
#include "platform/services/remoteconfig/FetchRules.h"
#include "platform/services/remoteconfig/RemoteConfigService.h"
#include "platform/services/remoteconfig/RemoteTemplate.h"

namespace services::remoteconfig {

// What the service has done, for the diagnostics and the session report.
struct RemoteConfigStats {
  int fetches = 0;                      // fetch calls
  int requests = 0;                     // requests to the configured URL (file or network)
  int notModified = 0;                  // of which answered 304 (the cached payload served)
  int cacheHits = 0;                    // fetches answered from a fresh cache, no request
  int joined = 0;                       // fetches that joined a request in flight
  int offlineFromCache = 0;             // offline fetches answered from the cache
  int backedOff = 0;                    // fetches refused while waiting to retry
  int failed = 0;                       // fetch calls that failed
  int served = 0;                       // fetches answered by a script's served payload
  int64_t bytes = 0;                    // bytes received by requests, headers included
  std::string templateVersion;          // version.versionNumber of the payload in force
  std::vector<std::string> conditions;  // conditions that held at the last evaluation
};

class SimulatedRemoteConfig final : public RemoteConfigService {
 public:
  // `realClock`: the process's real time in seconds (retry backoff); `wallClock`: Unix seconds
  // (the minimum interval, which spans runs). Empty: the steady and the system clock.
  SimulatedRemoteConfig(engine::MainThreadQueue& queue, std::string dataDirectory,
                        const ServiceSettings& settings, std::function<double()> realClock = {},
                        std::function<double()> wallClock = {});
  ~SimulatedRemoteConfig() override;
  SimulatedRemoteConfig(const SimulatedRemoteConfig&) = delete;
  SimulatedRemoteConfig& operator=(const SimulatedRemoteConfig&) = delete;

  bool CheckForInternetConnection() const override { return reachable_; }
  void InitializeAsync(std::function<void(const Status&)> completion) override;
  bool IsInitialized() const override { return initialized_; }
  bool IsSignedIn() const override { return !playerId_.empty(); }
  void SignInAnonymouslyAsync(std::function<void(const Status&)> completion) override;
  std::string PlayerId() const override { return playerId_; }
  void FetchConfigsAsync(const UserAttributes& user, const AppAttributes& app,
                         std::function<void(const FetchResponse&)> completion) override;
  bool HasKey(const std::string& key) const override;
  bool GetBool(const std::string& key, bool defaultValue = false) const override;
  int GetInt(const std::string& key, int defaultValue = 0) const override;
  float GetFloat(const std::string& key, float defaultValue = 0) const override;
  double GetDouble(const std::string& key, double defaultValue = 0) const override;
  std::string GetString(const std::string& key,
                        const std::string& defaultValue = {}) const override;
  ConfigOrigin Origin() const override { return origin_; }

  // Told by the engine's network reachability.
  void SetReachable(bool reachable) { reachable_ = reachable; }
  // Scripted controls.
  void ServePayload(std::string json);  // the next fetches get this text instead of the URL
  void StopServing();
  void FailNextFetch(std::string error);
  void FailNextInitialize(std::string error);
  void FailNextSignIn(std::string error);
  void SetUrl(std::string url) { settings_.url = std::move(url); }
  void ForceNextNetworkFetch() { rules_.ForceNext(); }  // the next fetch ignores the interval
  // What conditions see: the application's version and an analytics user property.
  void SetAppVersion(std::string version) { device_.appVersion = std::move(version); }
  void SetUserProperty(const std::string& name, const std::string& value);

  // Runs once per evaluated template (fresh, 304, cached or offline), with the names of the
  // conditions that held, before the fetch-completed notifications of that result.
  Signal<const std::vector<std::string>&> ConditionsEvaluated;
  const RemoteConfigStats& Stats() const { return stats_; }

  std::string CachePath() const;        // <data>/remote_config_cache.json
  std::string AnonymousIdPath() const;  // <data>/anonymous_id
  size_t LiveWorkers();                 // fetch threads not yet joined (tests, the soak)

  struct Values;  // the payload in force (defined in the .cpp)

 private:
  using Completion = std::function<void(const FetchResponse&)>;
  struct Reply;  // a request's outcome (defined in the .cpp)
  void Complete(const Completion& completion, std::shared_ptr<const Values> values,
                FetchResponse response);
  void Fail(Completion completion, std::string error);  // posts a failed completion
  void Succeed(Completion completion, std::shared_ptr<const Values> values, ConfigOrigin origin);
  // Checks, caches and applies a request's outcome for every fetch waiting on it.
  void Finish(const Reply& reply, std::vector<Completion> waiting);
  std::shared_ptr<const Values> Evaluate(const std::string& checkedPayload);
  const CacheRecord* Cache();  // the record on disk, read once
  bool StoreCache(const CacheRecord& record);
  std::string InstallId();
  const void* Lookup(const std::string& key) const;

  engine::MainThreadQueue& queue_;
  std::string dataDirectory_;
  RemoteConfigSettings settings_;
  bool scripted_;
  bool reachable_ = true;
  bool initialized_ = false;
  std::string playerId_;
  std::optional<std::string> served_;
  std::optional<std::string> failNextFetch_;
  std::optional<std::string> failNextInit_;
  std::optional<std::string> failNextSignIn_;
  std::shared_ptr<const Values> values_;
  ConfigOrigin origin_ = ConfigOrigin::None;
  std::function<double()> realClock_, wallClock_;
  FetchRules rules_;
  std::vector<Completion> waiting_;  // fetches joined to the request in flight
  std::optional<CacheRecord> cache_;
  bool cacheRead_ = false;
  DeviceContext device_;
  RemoteConfigStats stats_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ReapWorkers();  // joins the workers that have finished; workersMutex_ held
  std::mutex workersMutex_;
  std::vector<Worker> workers_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  AliveToken alive_ = MakeAliveToken();
};

}  // namespace services::remoteconfig
