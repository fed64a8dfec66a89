// Session-script command for the simulated Firebase Analytics SDK: the dependency status that
// the next dependency checks report ("firebase-status UnavailableOther").
#include <string>
#include <vector>

#include "analytics/FirebaseAnalytics.h"
#include "platform/engine/Engine.h"
#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

void qa::RegisterFirebaseCommands() {
  qa::CommandTable::Instance().Add(
      "firebase-status",
      {"firebase-status STATUS", 1, 1,
       [](engine::Engine& e, const std::vector<std::string>& a, std::string& error) {
         namespace fb = services::firebase;
         auto* sim = e.Services().Get<fb::SimulatedFirebaseAnalytics>();
         if (!sim) {
           error = "the simulated Firebase Analytics SDK is not running";
           return false;
         }
         fb::DependencyStatus status;
         if (a.size() != 1 || !fb::ParseDependencyStatus(a[0], status)) {
           error =
               "usage: firebase-status STATUS (Available, UnavailableDisabled, UnavailableInvalid, "
               "UnavailableMissing, UnavailablePermission, UnavailableUpdating, "
               "UnavailableUpdateRequired, UnavailableOther)";
           return false;
         }
         sim->SetDependencyStatus(status);
         return true;
       }});
}
