// Session-script commands that drive the simulated MAX SDK: force the next load or show outcome
// of a MAX format, finish the MAX full-screen ad on screen (close, grant the reward, fail to
// display) and emit revenue notifications. Each answers an error when the simulation is not
// running or the words are wrong.
#include <string>
#include <vector>

#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace {

namespace args = qa::args;
using Args = std::vector<std::string>;
using services::AdFormat;

// Returns null with error filled in when the service is not registered, so callers simply return
// false.
services::max::SimulatedMax* Sim(engine::Engine& e, std::string& error) {
  auto* sim = e.Services().Get<services::max::SimulatedMax>();
  if (!sim) error = "the simulated MAX SDK is not running";
  return sim;
}

// Rewarded interstitial is a format the shared parser knows but these commands refuse. In that
// case format may already have been written, so callers must use it only after a true result.
bool ParseMaxFormat(const std::string& word, AdFormat& format, std::string& error) {
  if (services::ParseAdFormat(word, format) && format != AdFormat::RewardedInterstitial)
    return true;
  error = "unknown MAX format \"" + word + "\" (banner, mrec, interstitial, rewarded, appOpen)";
  return false;
}

// Separates the formats shown as views from the full-screen ones. Views have no show outcome to
// force, and their revenue goes through the simulated SDK instead of the ad stage.
bool IsView(AdFormat f) { return f == AdFormat::Banner || f == AdFormat::MRec; }

// A stage command without arguments.
qa::ScriptCommand StageCommand(const char* usage, services::Status (*action)(services::AdStage&)) {
  // The lambda keeps the usage pointer, not a copy of the text, so usage must outlive the command
  // table; the string literals passed below do. The action is a plain function pointer, so only
  // lambdas without captures can be passed.
  return {usage, 0, 0, [usage, action](engine::Engine& e, const Args& a, std::string& error) {
            if (!a.empty()) {
              error = std::string("usage: ") + usage;
              return false;
            }
            auto* stage = args::FullScreenOf(e, "max", "MAX", error);
            // With no stage the && stops before the action runs, and the error from FullScreenOf
            // is what the script reports.
            return stage && args::Succeeded(action(*stage), error);
          }};
}

// Emits one revenue notification by one of two routes: a view format goes to the simulated SDK
// with the ad unit id from the running manager, and a full-screen format goes to the ad on screen.
// All words are validated before either route starts, so a malformed command emits nothing.
bool MaxRevenue(engine::Engine& e, const Args& a, std::string& error) {
  AdFormat f;
  // Stays -1 when the script names no amount, and both routes pass that -1 on unchanged as the
  // mark for "not given".
  double revenue = -1;
  if (a.empty() || a.size() > 2) {
    error = "usage: max-revenue FORMAT [REVENUE_USD]";
    return false;
  }
  if (!ParseMaxFormat(a[0], f, error)) return false;
  if (a.size() == 2 && !args::NonNegative(a[1], revenue, error)) return false;
  if (IsView(f)) {
    auto* sim = Sim(e, error);
    if (!sim) return false;
    // The ad unit ids live in the mediation manager, so revenue for a view needs the manager
    // running as well as the simulation.
    auto manager = MaxMediationManager::Instance(&e);
    if (!manager) {
      error = "no MaxMediationManager is running";
      return false;
    }
    // Only banner and MREC get this far, so whatever is not MREC is the banner.
    const std::string& unit = f == AdFormat::MRec ? manager->mrecAdUnitId : manager->BannerId;
    return args::Succeeded(sim->EmitViewRevenue(f, unit, revenue), error);
  }
  auto* stage = args::FullScreenOf(e, "max", "MAX", error);
  if (!stage) return false;
  // The named format must match the ad on screen, so a script cannot credit revenue to the wrong
  // ad. The dereference relies on FullScreenOf returning a stage only while an ad is showing. An
  // amount of 0.02 USD then reaches the stage as an eCPM of 20, while a missing amount stays -1
  // and is not multiplied.
  if (stage->FullScreen()->format != f) {
    error = std::string("the MAX ad on screen is not a ") + services::AdFormatName(f);
    return false;
  }
  // The stage takes an eCPM; one impression's revenue is eCPM / 1000.
  return args::Succeeded(stage->EmitPaid(revenue < 0 ? -1 : revenue * 1000), error);
}

}  // namespace

// These entries pass no check function, so each handler validates its own words when the command
// runs.
void qa::RegisterMaxCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("max-fill", {"max-fill FORMAT [LATENCY_SECONDS [ECPM]]", 1, 3,
                         [](engine::Engine& e, const Args& a, std::string& error) {
                           AdFormat f;
                           auto* sim = Sim(e, error);
                           if (!sim) return false;
                           if (a.empty() || a.size() > 3) {
                             error = "usage: max-fill FORMAT [LATENCY_SECONDS [ECPM]]";
                             return false;
                           }
                           if (!ParseMaxFormat(a[0], f, error)) return false;
                           // Starts from the default outcome, so a latency or eCPM left out keeps
                           // its default value. "max-fill rewarded 2 5" sets the latency to 2
                           // seconds and the eCPM to 5.
                           services::LoadOutcome o;
                           if (a.size() >= 2 && !args::NonNegative(a[1], o.latencySeconds, error))
                             return false;
                           if (a.size() == 3 && !args::NonNegative(a[2], o.ecpm, error))
                             return false;
                           // Reached only when all the words have parsed, so a refused command
                           // leaves the next load as it was.
                           sim->ForceNextLoad(f, o);
                           return true;
                         }});
  table.Add("max-nofill", {"max-nofill FORMAT [ERROR TEXT]", 1, -1,
                           [](engine::Engine& e, const Args& a, std::string& error) {
                             AdFormat f;
                             auto* sim = Sim(e, error);
                             if (!sim) return false;
                             if (a.empty()) {
                               error = "usage: max-nofill FORMAT [ERROR TEXT]";
                               return false;
                             }
                             if (!ParseMaxFormat(a[0], f, error)) return false;
                             // Index 1 skips the format word; what follows is the error text, with
                             // "No fill." as the fallback.
                             sim->ForceNextLoad(
                                 f, services::LoadOutcome::NoFill(args::Rest(a, 1, "No fill.")));
                             return true;
                           }});
  table.Add("max-showfail", {"max-showfail FORMAT [ERROR TEXT]", 1, -1,
                             [](engine::Engine& e, const Args& a, std::string& error) {
                               AdFormat f;
                               auto* sim = Sim(e, error);
                               if (!sim) return false;
                               if (a.empty()) {
                                 error = "usage: max-showfail FORMAT [ERROR TEXT]";
                                 return false;
                               }
                               if (!ParseMaxFormat(a[0], f, error)) return false;
                               // Refused here because a forced show outcome for a view would stage
                               // nothing, and the script would carry on as if it had.
                               if (IsView(f)) {
                                 error = "banners and MRECs have no show to fail";
                                 return false;
                               }
                               sim->ForceNextShow(f, services::ShowOutcome::Fail(args::Rest(
                                                         a, 1, "Simulated display failure.")));
                               return true;
                             }});
  table.Add("max-close", StageCommand("max-close", [](services::AdStage& s) { return s.Close(); }));
  table.Add("max-reward",
            StageCommand("max-reward", [](services::AdStage& s) { return s.GrantReward(); }));
  // A single stage call instead of GrantReward followed by Close, so no other script command can
  // come between the two.
  table.Add("max-reward-close", StageCommand("max-reward-close", [](services::AdStage& s) {
              return s.EarnRewardAndClose();
            }));
  // Acts on the ad already on screen, whereas max-showfail arranges the outcome of a later show.
  // There is no format word, so the error text starts at index 0.
  table.Add("max-displayfail", {"max-displayfail [ERROR TEXT]", 0, -1,
                                [](engine::Engine& e, const Args& a, std::string& error) {
                                  auto* stage = args::FullScreenOf(e, "max", "MAX", error);
                                  return stage &&
                                         args::Succeeded(stage->FailToDisplay(args::Rest(
                                                             a, 0, "Simulated display failure.")),
                                                         error);
                                }});
  table.Add("max-revenue", {"max-revenue FORMAT [REVENUE_USD]", 1, 2, MaxRevenue});
}
