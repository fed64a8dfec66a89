/*
 * Converts dependency statuses to text and back. DependencyStatusName holds the one spelling of
 * each name, and ParseDependencyStatus finds a status by comparing the text with that function's
 * answer for the entries of kAll, so the two directions cannot drift apart. Nothing here keeps
 * state.
 */
#include "platform/services/firebase/FirebaseAnalyticsSdk.h"

namespace services::firebase {

namespace {
// A status added to the enum must be listed here too, or its name will not parse.
constexpr DependencyStatus kAll[] = {DependencyStatus::Available,
                                     DependencyStatus::UnavailableDisabled,
                                     DependencyStatus::UnavailableInvalid,
                                     DependencyStatus::UnavailableMissing,
                                     DependencyStatus::UnavailablePermission,
                                     DependencyStatus::UnavailableUpdating,
                                     DependencyStatus::UnavailableUpdateRequired,
                                     DependencyStatus::UnavailableOther};
}  // namespace

const char* DependencyStatusName(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "Available";
    case DependencyStatus::UnavailableDisabled:
      return "UnavailableDisabled";
    case DependencyStatus::UnavailableInvalid:
      return "UnavailableInvalid";
    case DependencyStatus::UnavailableMissing:
      return "UnavailableMissing";
    case DependencyStatus::UnavailablePermission:
      return "UnavailablePermission";
    case DependencyStatus::UnavailableUpdating:
      return "UnavailableUpdating";
    case DependencyStatus::UnavailableUpdateRequired:
      return "UnavailableUpdateRequired";
    case DependencyStatus::UnavailableOther:
      return "UnavailableOther";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "UnavailableOther";
}

// Exact, case-sensitive match; an unknown name leaves `status` untouched, so a caller can preset
// its default.
bool ParseDependencyStatus(const std::string& name, DependencyStatus& status) {
  for (DependencyStatus s : kAll) {
    if (name == DependencyStatusName(s)) {
      status = s;
      return true;
    }
  }
  return false;
}

}  // namespace services::firebase
