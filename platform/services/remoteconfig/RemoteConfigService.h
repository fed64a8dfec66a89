// The remote configuration service with anonymous sign-in, as the game sees it: reachability
// query, initialise, signed-in query, anonymous sign-in, fetch with (empty) user/app attribute
// records, a fetch-completed notification, and typed lookups by key with a default. Completions
// and notifications run on the frame thread (a later Drain of the main-thread queue).
#pragma once

#include <functional>
#include <string>

#include "platform/services/ServiceCommon.h"

namespace services::remoteconfig {

struct UserAttributes {};  // no fields are sent
struct AppAttributes {};

enum class ConfigOrigin { None, Remote, Cached };   // where the values in force came from
const char* ConfigOriginName(ConfigOrigin origin);  // "none", "remote", "cached"

struct FetchResponse {
  bool ok = false;
  ConfigOrigin origin = ConfigOrigin::None;
  std::string error;  // why the fetch failed
};

class RemoteConfigService {
 public:
  virtual ~RemoteConfigService() = default;
  virtual bool CheckForInternetConnection() const = 0;
  virtual void InitializeAsync(std::function<void(const Status&)> completion) = 0;
  virtual bool IsInitialized() const = 0;
  virtual bool IsSignedIn() const = 0;
  // Offline sign-in fails. The anonymous id is generated once and kept across runs.
  virtual void SignInAnonymouslyAsync(std::function<void(const Status&)> completion) = 0;
  virtual std::string PlayerId() const = 0;  // empty until signed in

  // Runs for every completed fetch (fresh or from the cache), before the fetch's completion.
  // A failed fetch does not emit it, and the values in force stay as they were.
  Signal<const FetchResponse&> FetchCompleted;
  virtual void FetchConfigsAsync(const UserAttributes& user, const AppAttributes& app,
                                 std::function<void(const FetchResponse&)> completion) = 0;

  // Typed lookups: the value for the key, or the default when the key is absent or its value
  // cannot be read as the asked type (the latter leaves one diagnostic line).
  virtual bool HasKey(const std::string& key) const = 0;
  virtual bool GetBool(const std::string& key, bool defaultValue = false) const = 0;
  virtual int GetInt(const std::string& key, int defaultValue = 0) const = 0;
  virtual float GetFloat(const std::string& key, float defaultValue = 0) const = 0;
  virtual double GetDouble(const std::string& key, double defaultValue = 0) const = 0;
  virtual std::string GetString(const std::string& key,
                                const std::string& defaultValue = {}) const = 0;
  virtual ConfigOrigin Origin() const = 0;
};

}  // namespace services::remoteconfig
