// Session-script commands for the simulated Firebase Analytics SDK's dependency check:
//   firebase-status STATUS   the status the next dependency checks report
//   firebase-hold            later and pending checks stay pending ("not ready yet")
//   firebase-release         the held checks complete, at once on the script's clock
#include <string>
#include <vector>

#include "analytics/FirebaseAnalytics.h"
#include "platform/engine/Engine.h"
#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace qa {
namespace {

namespace fb = services::firebase;

fb::SimulatedFirebaseAnalytics* Simulation(engine::Engine& e, std::string& error) {
  auto* sim = e.Services().Get<fb::SimulatedFirebaseAnalytics>();
  if (!sim) error = "the simulated Firebase Analytics SDK is not running";
  return sim;
}

bool Status(engine::Engine& e, const CommandArgs& a, std::string& error) {
  auto* sim = Simulation(e, error);
  if (!sim) return false;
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
}

bool Hold(engine::Engine& e, const CommandArgs&, std::string& error) {
  auto* sim = Simulation(e, error);
  if (!sim) return false;
  if (sim->ChecksHeld()) return error = "the dependency check is held already", false;
  // Once ready, the wrapper never checks again: a hold would stage nothing.
  if (FirebaseAnalytics::isReady)
    return error = "Firebase is ready already; hold its dependency check before it completes",
           false;
  sim->HoldChecks();
  return true;
}

bool Release(engine::Engine& e, const CommandArgs&, std::string& error) {
  auto* sim = Simulation(e, error);
  if (!sim) return false;
  if (!sim->ChecksHeld()) return error = "the dependency check is not held (firebase-hold)", false;
  sim->ReleaseChecks();
  return true;
}

}  // namespace

void RegisterFirebaseCommands() {
  auto& table = CommandTable::Instance();
  table.Add("firebase-status", {"firebase-status STATUS", 1, 1, Status});
  table.Add("firebase-hold", {"firebase-hold", 0, 0, Hold});
  table.Add("firebase-release", {"firebase-release", 0, 0, Release});
}

}  // namespace qa
