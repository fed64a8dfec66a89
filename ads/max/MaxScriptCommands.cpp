// Session-script commands that drive the simulated MAX SDK: force the next load or show outcome
// of a MAX format, finish the MAX full-screen ad on screen (close, grant the reward, fail to
// display) and emit revenue notifications. Each answers an error when the simulation is not
// running or the words are wrong.
#include <string>
#include <vector>

#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Commands.h"
#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"
#include "platform/services/max/SimulatedMax.h"

namespace {

using Args = std::vector<std::string>;
using services::AdFormat;

services::max::SimulatedMax* Sim(engine::Engine& e, std::string& error) {
  auto* sim = e.Services().Get<services::max::SimulatedMax>();
  if (!sim) error = "the simulated MAX SDK is not running";
  return sim;
}

// Rewarded interstitial is an ad format the shared parser knows, yet it is refused here with the
// same message as an unknown word. Callers must not use the format after a false return.
bool ParseMaxFormat(const std::string& word, AdFormat& format, std::string& error) {
  if (services::ParseAdFormat(word, format) && format != AdFormat::RewardedInterstitial)
    return true;
  error = "unknown MAX format \"" + word + "\" (banner, mrec, interstitial, rewarded, appOpen)";
  return false;
}

// Separates the formats that sit in a view from the full-screen ones on the ad stage. max-showfail
// refuses views, and max-revenue sends them to the SDK instead of the stage.
bool IsView(AdFormat f) { return f == AdFormat::Banner || f == AdFormat::MRec; }

// Puts a free text back together from the words of a command, with one space between them. For
// {"banner", "No", "ads"} and from = 1 the result is "No ads"; for {"banner"} alone it is the
// fallback.
std::string JoinFrom(const Args& a, size_t from, const std::string& fallback) {
  if (a.size() <= from) return fallback;
  std::string text = a[from];
  for (size_t i = from + 1; i < a.size(); ++i) text += " " + a[i];
  return text;
}

// std::stod throws on text without a number and on values out of range; both end in the error
// below. It also stops quietly at the first foreign character, so the used length is compared:
// "1.5s" uses 3 of 4 characters and is refused. A refused value such as -2 has already been
// written to out, so callers must stop on false.
bool ParseNumber(const std::string& word, double& out, std::string& error) {
  try {
    size_t used = 0;
    out = std::stod(word, &used);
    if (used == word.size() && out >= 0) return true;
  } catch (...) {
  }
  error = "\"" + word + "\" is not a number of 0 or more";
  return false;
}

// The stage when a MAX full-screen ad is on it, or an error.
services::AdStage* MaxStage(engine::Engine& e, std::string& error) {
  auto* stage = e.Services().Get<services::AdStage>();
  if (!stage) {
    error = "no ad stage is running";
    return nullptr;
  }
  // The pointer is tested before the network is read, because the stage may have no full-screen
  // ad. The network test keeps these commands from acting on another network's ad.
  if (!stage->FullScreen() || stage->FullScreen()->network != "max") {
    error = "no MAX full-screen ad is on screen";
    return nullptr;
  }
  return stage;
}

// Turns a service status into the true/false plus error text that script commands return. On
// success the error text is left untouched.
bool Finish(const services::Status& status, std::string& error) {
  if (status) return true;
  error = status.error;
  return false;
}

// A stage command without arguments.
engine::ScriptCommand StageCommand(const char* usage,
                                   services::Status (*action)(services::AdStage&)) {
  // The usage text is captured as a pointer, not copied, so it must live as long as the registered
  // command. The string literals passed at registration do.
  return {usage, [usage, action](engine::Engine& e, const Args& a, std::string& error) {
            if (!a.empty()) {
              error = std::string("usage: ") + usage;
              return false;
            }
            auto* stage = MaxStage(e, error);
            // With no stage the && stops before the action runs, and the error text is the one
            // MaxStage has set.
            return stage && Finish(action(*stage), error);
          }};
}

// Views and full-screen ads take different paths: a banner or MREC needs its unit id from the
// manager and goes through the SDK, while the other formats need a MAX ad of that same format on
// screen.
bool MaxRevenue(engine::Engine& e, const Args& a, std::string& error) {
  AdFormat f;
  // Marks that no revenue was given. ParseNumber refuses negative numbers, so a typed value can't
  // be mistaken for it.
  double revenue = -1;
  if (a.empty() || a.size() > 2) {
    error = "usage: max-revenue FORMAT [REVENUE_USD]";
    return false;
  }
  if (!ParseMaxFormat(a[0], f, error)) return false;
  if (a.size() == 2 && !ParseNumber(a[1], revenue, error)) return false;
  if (IsView(f)) {
    auto* sim = Sim(e, error);
    if (!sim) return false;
    auto manager = MaxMediationManager::Instance(&e);
    if (!manager) {
      error = "no MaxMediationManager is running";
      return false;
    }
    // The MREC has one id field used directly in SDK calls, while the banner has a working id
    // chosen by SetAdIds, so BannerId is read and not the configured maxBannerId.
    const std::string& unit = f == AdFormat::MRec ? manager->mrecAdUnitId : manager->BannerId;
    return Finish(sim->EmitViewRevenue(f, unit, revenue), error);
  }
  // Revenue typed for a full-screen ad is scaled for the stage: 0.02 USD becomes an eCPM of 20.
  // The -1 marker is passed on unscaled.
  auto* stage = MaxStage(e, error);
  if (!stage) return false;
  if (stage->FullScreen()->format != f) {
    error = std::string("the MAX ad on screen is not a ") + services::AdFormatName(f);
    return false;
  }
  // The stage takes an eCPM; one impression's revenue is eCPM / 1000.
  return Finish(stage->EmitPaid(revenue < 0 ? -1 : revenue * 1000), error);
}

}  // namespace

// The commands look up their services when they run, not here, so registration doesn't need a
// running simulation.
void RegisterMaxScriptCommands() {
  auto& table = engine::CommandTable::Instance();
  table.Add("max-fill", {"max-fill FORMAT [LATENCY_SECONDS [ECPM]]",
                         [](engine::Engine& e, const Args& a, std::string& error) {
                           AdFormat f;
                           auto* sim = Sim(e, error);
                           if (!sim) return false;
                           if (a.empty() || a.size() > 3) {
                             error = "usage: max-fill FORMAT [LATENCY_SECONDS [ECPM]]";
                             return false;
                           }
                           if (!ParseMaxFormat(a[0], f, error)) return false;
                           // Numbers are parsed straight into the outcome, so a word left out
                           // keeps that field's default. A bad number returns before
                           // ForceNextLoad, and no half-filled outcome is used.
                           services::LoadOutcome o;
                           if (a.size() >= 2 && !ParseNumber(a[1], o.latencySeconds, error))
                             return false;
                           if (a.size() == 3 && !ParseNumber(a[2], o.ecpm, error)) return false;
                           sim->ForceNextLoad(f, o);
                           return true;
                         }});
  table.Add(
      "max-nofill",
      {"max-nofill FORMAT [ERROR TEXT]", [](engine::Engine& e, const Args& a, std::string& error) {
         AdFormat f;
         auto* sim = Sim(e, error);
         if (!sim) return false;
         if (a.empty()) {
           error = "usage: max-nofill FORMAT [ERROR TEXT]";
           return false;
         }
         if (!ParseMaxFormat(a[0], f, error)) return false;
         // Word 0 is the format, so the error text starts at word 1.
         sim->ForceNextLoad(f, services::LoadOutcome::NoFill(JoinFrom(a, 1, "No fill.")));
         return true;
       }});
  table.Add("max-showfail", {"max-showfail FORMAT [ERROR TEXT]",
                             [](engine::Engine& e, const Args& a, std::string& error) {
                               AdFormat f;
                               auto* sim = Sim(e, error);
                               if (!sim) return false;
                               if (a.empty()) {
                                 error = "usage: max-showfail FORMAT [ERROR TEXT]";
                                 return false;
                               }
                               if (!ParseMaxFormat(a[0], f, error)) return false;
                               // Views are refused before anything is forced, so the simulation's
                               // state doesn't change.
                               if (IsView(f)) {
                                 error = "banners and MRECs have no show to fail";
                                 return false;
                               }
                               sim->ForceNextShow(f, services::ShowOutcome::Fail(JoinFrom(
                                                         a, 1, "Simulated display failure.")));
                               return true;
                             }});
  table.Add("max-close", StageCommand("max-close", [](services::AdStage& s) { return s.Close(); }));
  table.Add("max-reward",
            StageCommand("max-reward", [](services::AdStage& s) { return s.GrantReward(); }));
  table.Add("max-reward-close", StageCommand("max-reward-close", [](services::AdStage& s) {
              return s.EarnRewardAndClose();
            }));
  table.Add(
      "max-displayfail",
      {"max-displayfail [ERROR TEXT]", [](engine::Engine& e, const Args& a, std::string& error) {
         // Acts on the ad already on screen, whereas max-showfail prepares the outcome of the next
         // show. No format is given, so the error text starts at word 0.
         auto* stage = MaxStage(e, error);
         return stage &&
                Finish(stage->FailToDisplay(JoinFrom(a, 0, "Simulated display failure.")), error);
       }});
  table.Add("max-revenue", {"max-revenue FORMAT [REVENUE_USD]", MaxRevenue});
}
