// Simulated remote configuration + anonymous sign-in. The payload is a JSON object fetched with
// libcurl on a worker thread from the configured URL (file://, http://, https:// only) with
// connect/total timeouts and a size cap; the last good payload is cached in the data directory
// (0600, written atomically) and serves offline fetches. Scripts can serve a payload or fail
// the next fetch. The main-thread queue must outlive this object. Finished workers are joined at
// the next fetch; the destructor aborts a download in progress and joins every worker, so no
// worker outlives the service.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/engine/MainThreadQueue.h"
#include "platform/services/ServiceSettings.h"
#include "platform/services/remoteconfig/RemoteConfigService.h"

namespace services::remoteconfig {

class SimulatedRemoteConfig final : public RemoteConfigService {
 public:
  SimulatedRemoteConfig(engine::MainThreadQueue& queue, std::string dataDirectory,
                        const ServiceSettings& settings);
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
  std::string GetString(const std::string& key, const std::string& defaultValue = {}) const override;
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

  std::string CachePath() const;        // <data>/remote_config_cache.json
  std::string AnonymousIdPath() const;  // <data>/anonymous_id
  size_t LiveWorkers();                 // fetch threads not yet joined (tests, the soak)

  struct Values;  // the payload in force (defined in the .cpp)

 private:
  void Complete(const std::function<void(const FetchResponse&)>& completion,
                std::shared_ptr<const Values> values, FetchResponse response);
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
