// The Firebase Analytics SDK as the game sees it: the asynchronous dependency check (its
// completion runs on a worker thread, not the frame thread), the collection switch, events with
// one text parameter or an ordered list of text/double parameters, and user properties.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/services/ServiceCommon.h"

namespace services::firebase {

enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdating,
  UnavailableUpdateRequired,
  UnavailableOther,
};
const char* DependencyStatusName(DependencyStatus status);  // the enumerator's name
bool ParseDependencyStatus(const std::string& name, DependencyStatus& status);

struct Parameter {
  std::string name;
  std::variant<std::string, double> value;
};

class FirebaseAnalyticsSdk {
 public:
  virtual ~FirebaseAnalyticsSdk() = default;
  // Starts the check; `completion` later runs ONCE ON A WORKER THREAD with the status. An error
  // answer means the check did not start (the completion never runs).
  virtual Status CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> completion) = 0;
  virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
  // Names (events, parameters, user properties): letters, digits and '_', starting with a
  // letter, not with "firebase_", "google_" or "ga_"; events and parameters 1..40 characters,
  // user properties 1..24. An event with a bad name, or a user property with a bad name or a
  // value over 36 characters, is refused (an error); a bad parameter (name, a text value over
  // 100 characters, past the 25th) is dropped and the event goes on without it.
  virtual Status LogEvent(const std::string& name, const std::string& parameterName,
                          const std::string& parameterValue) = 0;
  virtual Status LogEvent(const std::string& name, const std::vector<Parameter>& parameters) = 0;
  virtual Status SetUserProperty(const std::string& name, const std::string& value) = 0;
};

}  // namespace services::firebase
