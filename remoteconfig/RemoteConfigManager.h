// The process-wide switch table: the rows set on its scene object, typed lookups, a forced
// override of a bool switch, and the stored copy in the preferences store. On its first frame
// it puts the stored copy in force and fetches from the remote configuration service (found
// through engine.Services()); each completed fetch is applied, saved, and checked against the
// version rule (which may force HideAllAds on and then tells the ads layer to hide the banner).
// Hooks: OnCreate (singleton: the first manager wins and survives scene loads), OnFirstFrame.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "remoteconfig/AD_Placeholders.h"
#include "remoteconfig/RemoteConfigVariable.h"

namespace services::remoteconfig {
struct FetchResponse;
class RemoteConfigService;
}  // namespace services::remoteconfig

class RemoteConfigManager : public engine::Component {
 public:
  // True once a fetched configuration has been applied; never returns to false.
  bool isInitialized = false;
  // The table, in load/save order; lookups take the first row with a matching key.
  std::vector<RemoteConfigVariable> remoteConfigVariables;

  // The one live manager; absent until the first manager's OnCreate has run.
  static engine::Ref<RemoteConfigManager> Instance;
  static void ResetStatics();  // tests: forget the registered manager
  // Run when the version rule has forced HideAllAds on; the ads layer connects it (it hides
  // the banner) when its components are registered. Kept by ResetStatics.
  static inline std::function<void()> OnVersionRuleHidesAds;

  void OnCreate() override;
  void OnFirstFrame() override;  // starts the fetch routine

  // The live manager's bool switch `placeholder`; nullopt when no manager is registered or the
  // table has no such row (the caller then does nothing).
  static std::optional<bool> Switch(AD_Placeholders placeholder) {
    RemoteConfigManager* rc = Instance.Get();
    if (!rc) return std::nullopt;
    return rc->GetRemoteConfigBoolValue(placeholder);
  }

  // Typed lookups of the first row whose key is `placeholder`; the row's declared type is not
  // consulted. A placeholder without a row answers nullopt (with a console error, once per
  // placeholder): the caller must stop without acting.
  std::optional<bool> GetRemoteConfigBoolValue(AD_Placeholders placeholder) const;
  std::optional<int> GetRemoteConfigIntegerValue(AD_Placeholders placeholder) const;
  std::optional<float> GetRemoteConfigFloatValue(AD_Placeholders placeholder) const;
  std::optional<std::string> GetRemoteConfigStringValue(AD_Placeholders placeholder) const;

  // Forces a bool switch: logs "Value<Name><0|1>", stores the int under the name, reloads.
  void SetCustomBoolPlaceholder(AD_Placeholders aD_Placeholders, bool value);
  // Reloads every row's typed field from the stored copy (logs "Checkkkkkkkkkkkk").
  void UpdateRemoteConfigVariableValues();
  // Writes every row's typed field to the stored copy (no explicit save of the store).
  void SaveRemoteConfigValues();

  static int ConvertBoolToInteger(bool status) { return status ? 1 : 0; }
  static bool ConvertIntegerToBool(int value) { return value != 0; }

  // The fetch routine: stored copy in force, start and sign in when online, subscribe
  // ApplyRemoteConfig (one more subscription per run), fetch. Run on the first frame and by
  // AdsConfigManager's reachability routine while isInitialized is false.
  engine::Routine FetchRemoteConfig();
  engine::RoutineHandle StartFetchRoutine() { return StartRoutine(FetchRemoteConfig()); }
  // Starts the service and signs in anonymously when nobody is signed in; `*ok` becomes true
  // when both succeeded.
  engine::Routine InitializeRemoteConfigAsync(std::shared_ptr<bool> ok);
  // The fetch-completed handler: copy, save, log, version rule.
  void ApplyRemoteConfig(const services::remoteconfig::FetchResponse& configResponse);
  // Copies the fetched values into the table (absent keys give false, 0, 0 or "").
  void GetRemoteConfigValues();

  static void Reflect(RemoteConfigManager& self, engine::FieldVisitor& v);

 private:
  const RemoteConfigVariable* Find(AD_Placeholders placeholder) const;
  services::remoteconfig::RemoteConfigService* Service() const;

  mutable std::set<AD_Placeholders> reportedMissing_;  // lookup faults already reported
};
