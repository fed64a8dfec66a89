/*
 * Keeps a table of switches in step with the preferences store and the remote configuration
 * service. The first-frame routine loads the stored copy, prepares the service when online,
 * subscribes the apply handler and only then fetches. That handler overwrites the table with the
 * service's values, saves it, and compares the application version with a fetched one, which can
 * force a switch on through the store. Routines and service callbacks share their results through
 * shared pointers, because an answer may come frames later.
 */
#include "remoteconfig/RemoteConfigManager.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/NumberText.h"
#include "platform/engine/Prefs.h"
#include "platform/services/remoteconfig/RemoteConfigService.h"

using engine::Console;
using services::remoteconfig::RemoteConfigService;

engine::Ref<RemoteConfigManager> RemoteConfigManager::Instance;

namespace {

// The application's version text read as a plain decimal number ("1.2", "3", "0.25"); anything
// else ("1.0.3", "", "1.2-beta", " 1.2") has no value.
std::optional<float> ParseVersion(const std::string& text) {
  // Counting characters first keeps signs, blanks and exponents away from the number parser.
  int digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else
      return std::nullopt;
  }
  // "1.0.3" has two points and "." has no digit, so neither has a value; "1.2" has two digits and
  // one point and goes on to the parser.
  if (digits == 0 || points > 1) return std::nullopt;
  float value = 0;
  if (!engine::ParseFloatText(text, value, engine::NumberForm::Fixed)) return std::nullopt;
  return value;
}

// Shortest decimal text that reads back as the same float: 1.2 as "1.2", 2.0 as "2", 100000
// as "100000" (never an exponent such as "1e+05").
std::string Shortest(float value) { return engine::FloatToText(value, engine::NumberForm::Fixed); }

}  // namespace

void RemoteConfigManager::ResetStatics() { Instance.Reset(); }

void RemoteConfigManager::Reflect(RemoteConfigManager& self, engine::FieldVisitor& v) {
  v.Value("remoteConfigVariables", self.remoteConfigVariables);
}

void RemoteConfigManager::OnCreate() {
  // A later manager removes its whole scene object, not just this component, and returns before it
  // can replace the registered one.
  if (Instance && Instance.Get() != this) {
    GetEngine().Destroy(&Object());
    return;
  }
  Instance = HandleAs<RemoteConfigManager>();
  GetEngine().KeepAcrossSceneLoads(&Object());
}

void RemoteConfigManager::OnFirstFrame() { StartFetchRoutine(); }

// ---- Table ----

const RemoteConfigVariable* RemoteConfigManager::Find(AD_Placeholders placeholder) const {
  // The answer points into the vector, so it is valid only until the table is resized or replaced.
  for (const RemoteConfigVariable& variable : remoteConfigVariables)
    if (variable.placeholderName == placeholder) return &variable;
  // A scene fault: report it once per placeholder, answer nothing.
  if (reportedMissing_.insert(placeholder).second)
    Console::LogError(std::string("RemoteConfigManager: no row for \"") +
                      AD_PlaceholdersName(placeholder) +
                      "\" in remoteConfigVariables; the operation that asked for it is skipped");
  return nullptr;
}

std::optional<bool> RemoteConfigManager::GetRemoteConfigBoolValue(
    AD_Placeholders placeholder) const {
  if (const auto* v = Find(placeholder)) return v->boolValue;
  return std::nullopt;
}

std::optional<int> RemoteConfigManager::GetRemoteConfigIntegerValue(
    AD_Placeholders placeholder) const {
  if (const auto* v = Find(placeholder)) return v->integerValue;
  return std::nullopt;
}

std::optional<float> RemoteConfigManager::GetRemoteConfigFloatValue(
    AD_Placeholders placeholder) const {
  if (const auto* v = Find(placeholder)) return v->floatValue;
  return std::nullopt;
}

std::optional<std::string> RemoteConfigManager::GetRemoteConfigStringValue(
    AD_Placeholders placeholder) const {
  if (const auto* v = Find(placeholder)) return v->stringValue;
  return std::nullopt;
}

// ---- Stored copy ----

void RemoteConfigManager::SetCustomBoolPlaceholder(AD_Placeholders aD_Placeholders, bool value) {
  int v = ConvertBoolToInteger(value);
  const std::string key = AD_PlaceholdersName(aD_Placeholders);
  Console::Log("Value" + key + std::to_string(v));
  // The store is written first because the reload below is what carries the new value into the
  // table. Only rows declared BoolType pick it up, and the reload also replaces values in other
  // rows that were changed but not saved.
  GetEngine().GetPrefs().SetInt(key, v);
  UpdateRemoteConfigVariableValues();
}

void RemoteConfigManager::UpdateRemoteConfigVariableValues() {
  Console::Log("Checkkkkkkkkkkkk");
  engine::Prefs& prefs = GetEngine().GetPrefs();
  for (RemoteConfigVariable& variable : remoteConfigVariables) {
    const std::string key = AD_PlaceholdersName(variable.placeholderName);
    switch (variable.variableType) {
      case RemoteConfigVariableType::BoolType:
        // The row's current value is the fallback, so a key that was never stored keeps its scene
        // value: true goes in as 1 and comes back as true. The other types follow the same rule.
        variable.boolValue =
            ConvertIntegerToBool(prefs.GetInt(key, ConvertBoolToInteger(variable.boolValue)));
        break;
      case RemoteConfigVariableType::IntegerType:
        variable.integerValue = prefs.GetInt(key, variable.integerValue);
        break;
      case RemoteConfigVariableType::FloatType:
        variable.floatValue = prefs.GetFloat(key, variable.floatValue);
        break;
      case RemoteConfigVariableType::StringType:
        variable.stringValue = prefs.GetString(key, variable.stringValue);
        break;
    }
  }
}

// Uses the same key and store type per row as the reload, so the two must change together. When
// two rows share a key and type, the later row's value is the one left in the store, although
// lookups read the first row.
void RemoteConfigManager::SaveRemoteConfigValues() {
  engine::Prefs& prefs = GetEngine().GetPrefs();
  for (const RemoteConfigVariable& variable : remoteConfigVariables) {
    const std::string key = AD_PlaceholdersName(variable.placeholderName);
    switch (variable.variableType) {
      case RemoteConfigVariableType::BoolType:
        prefs.SetInt(key, ConvertBoolToInteger(variable.boolValue));
        break;
      case RemoteConfigVariableType::IntegerType:
        prefs.SetInt(key, variable.integerValue);
        break;
      case RemoteConfigVariableType::FloatType:
        prefs.SetFloat(key, variable.floatValue);
        break;
      case RemoteConfigVariableType::StringType:
        prefs.SetString(key, variable.stringValue);
        break;
    }
  }
}

// ---- Fetch and apply ----

RemoteConfigService* RemoteConfigManager::Service() const {
  return GetEngine().Services().Get<RemoteConfigService>();
}

engine::Routine RemoteConfigManager::InitializeRemoteConfigAsync(std::shared_ptr<bool> ok) {
  *ok = false;
  RemoteConfigService* service = Service();
  if (!service) co_return;
  // Held by shared pointer so that a callback arriving after this routine has ended still writes
  // to live memory.
  auto done = std::make_shared<engine::OperationStatus>();
  auto status = std::make_shared<services::Status>();
  // The status is copied before done is set, since the routine reads it as soon as the wait ends.
  service->InitializeAsync([done, status](const services::Status& s) {
    *status = s;
    done->done = true;
  });
  co_await engine::WaitOperation{done};
  if (!status->ok) co_return;

  service = Service();  // looked up again after every wait: it may have been unregistered
  if (!service) co_return;
  if (!service->IsSignedIn()) {
    // A new operation is needed here: the first one is already marked done, so waiting on it would
    // not wait for the sign-in.
    done = std::make_shared<engine::OperationStatus>();
    service->SignInAnonymouslyAsync([done, status](const services::Status& s) {
      *status = s;
      done->done = true;
    });
    co_await engine::WaitOperation{done};
    if (!status->ok) co_return;
  }
  *ok = true;
}

engine::Routine RemoteConfigManager::FetchRemoteConfig() {
  // Comes before any wait or early return, so lookups answer from the last saved values even when
  // there is no service or the fetch fails.
  UpdateRemoteConfigVariableValues();
  RemoteConfigService* service = Service();
  if (!service) {
    Console::Diagnostic("remoteconfig", "no remote configuration service is registered");
    co_return;
  }
  // Offline, the start and sign-in are skipped but the subscription and fetch still happen.
  // Online, a failed start or sign-in ends the routine before it subscribes.
  if (service->CheckForInternetConnection()) {
    auto ok = std::make_shared<bool>(false);
    engine::RoutineHandle init = StartRoutine(InitializeRemoteConfigAsync(ok));
    co_await engine::WaitRoutine{init};
    if (!*ok) co_return;
    service = Service();
    if (!service) co_return;
  }

  // One more subscription per run; a destroyed manager's handlers do nothing.
  service->FetchCompleted.Connect(
      [self = HandleAs<RemoteConfigManager>()](const services::remoteconfig::FetchResponse& r) {
        if (self) self->ApplyRemoteConfig(r);
      });

  auto done = std::make_shared<engine::OperationStatus>();
  // This callback only ends the wait. The values are applied by the FetchCompleted handler, which
  // is connected before the request so that its completion is not missed.
  service->FetchConfigsAsync(
      services::remoteconfig::UserAttributes{}, services::remoteconfig::AppAttributes{},
      [done](const services::remoteconfig::FetchResponse&) { done->done = true; });
  co_await engine::WaitOperation{done};
}

namespace {
// A number the switch's type cannot hold (an integer switch given 1e20 or 2.5, a float switch
// given 1e300) is refused by the service, which answers the switch's default (its type's empty
// value, as for a missing key) and notes it in the diagnostic log; the console warns as well,
// since the operator's payload is wrong. Values of another type are left to the service alone.
void WarnIfOutOfRange(const RemoteConfigService& service, const std::string& key,
                      RemoteConfigVariableType type) {
  if (!service.HasKey(key)) return;
  // NaN is the fallback, so a value that cannot be read as a number comes back as NaN and leaves
  // without a warning.
  const double d = service.GetDouble(key, std::nan(""));
  if (std::isnan(d)) return;
  // 3000000000 is whole but above INT_MAX (2147483647), so it does not fit an integer switch. Both
  // int limits are exact as doubles, so values at the limits are judged correctly. An infinite
  // value fails either test.
  const bool fits = type == RemoteConfigVariableType::IntegerType
                        ? (std::isfinite(d) && d == std::floor(d) && d >= INT_MIN && d <= INT_MAX)
                        : std::fabs(d) <= std::numeric_limits<float>::max();
  if (fits) return;
  std::ostringstream text;
  text << d;
  Console::LogWarning("RemoteConfigManager: \"" + key + "\" = " + text.str() +
                      " is out of range for a " +
                      (type == RemoteConfigVariableType::IntegerType ? "whole-number" : "float") +
                      " switch; the default is used");
}
}  // namespace

// Unlike the reload from the store, the fallbacks here are empty values and not the row's current
// ones. A true switch whose key the service lacks becomes false, and the save that follows stores
// that as 0.
void RemoteConfigManager::GetRemoteConfigValues() {
  RemoteConfigService* service = Service();
  if (!service) return;
  for (RemoteConfigVariable& variable : remoteConfigVariables) {
    const std::string key = AD_PlaceholdersName(variable.placeholderName);
    switch (variable.variableType) {
      case RemoteConfigVariableType::BoolType:
        variable.boolValue = service->GetBool(key, false);
        break;
      case RemoteConfigVariableType::IntegerType:
        WarnIfOutOfRange(*service, key, variable.variableType);
        variable.integerValue = service->GetInt(key, 0);
        break;
      case RemoteConfigVariableType::FloatType:
        WarnIfOutOfRange(*service, key, variable.variableType);
        variable.floatValue = service->GetFloat(key, 0.0f);
        break;
      case RemoteConfigVariableType::StringType:
        variable.stringValue = service->GetString(key, "");
        break;
    }
  }
}

void RemoteConfigManager::ApplyRemoteConfig(
    const services::remoteconfig::FetchResponse& /*configResponse*/) {
  // Set ahead of the version rule, whose early returns would otherwise leave it false after a
  // successful apply.
  isInitialized = true;
  GetRemoteConfigValues();
  // Must come before the version rule: forcing a switch reloads the table from the store, which
  // would bring back the old values if the fetched ones were not saved yet.
  SaveRemoteConfigValues();
  Console::Log("RemoteConfigInIt");

  // A missing row ends only the version rule; the fetched values are already in force and saved.
  auto remoteVersion = GetRemoteConfigFloatValue(AD_Placeholders::ads_disable_version);
  if (!remoteVersion) return;
  auto hideFlag = GetRemoteConfigBoolValue(AD_Placeholders::hideAllAdsInNewVersion);
  if (!hideFlag) return;

  const std::string& versionText = GetEngine().App().Version();
  auto currentVersion = ParseVersion(versionText);
  if (!currentVersion) {
    Console::LogError("RemoteConfigManager: the application version \"" + versionText +
                      "\" is not a decimal number; the ads version rule is not applied");
    return;
  }

  Console::Log("Remote Version: " + Shortest(*remoteVersion));
  Console::Log("Current Version: " + Shortest(*currentVersion));
  Console::Log(std::string("Hide Flag: ") + (*hideFlag ? "True" : "False"));

  // The versions must be equal, not merely at least as new: with a remote 1.2, version "1.2" or
  // "1.20" matches and "1.3" does not. Both sides are floats, so the same decimal gives the same
  // value.
  if (*hideFlag && *currentVersion == *remoteVersion && Instance) {
    // The forced value goes through the store, so it is still in force at the next launch until a
    // later apply saves over it.
    Instance->SetCustomBoolPlaceholder(AD_Placeholders::HideAllAds, true);
    Console::Log("Checkk");
    // Called after the switch is set, so the hook already sees HideAllAds on. The test is needed
    // because calling an empty std::function throws.
    if (OnVersionRuleHidesAds) OnVersionRuleHidesAds();
  }
}
