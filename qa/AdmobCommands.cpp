// Session-script commands that drive the simulated AdMob SDK: force the next load or show
// outcome of an AdMob format, finish the AdMob full-screen ad on screen, and emit paid events.
// Each answers an error when the simulation is not running or the words are wrong.
//   admob-fill FORMAT [LATENCY_SECONDS]   next load of FORMAT fills (after that many real seconds)
//   admob-nofill FORMAT [ERROR TEXT]      next load fails with that message (default "No fill.")
//   admob-showfail FORMAT [ERROR TEXT]    next show of a full-screen FORMAT fails to show
//   admob-close                           closes the AdMob full-screen ad on screen
//   admob-reward-close                    grants its reward, then closes it
//   admob-paid [MICROS]                   paid event of that ad (default: the format's eCPM)
//   admob-banner-paid UNIT_ID [MICROS]    paid event of every visible banner view of the unit
// FORMAT: banner (both banner sizes), interstitial, rewardedInterstitial, appOpen.
#include <cstdint>
#include <string>
#include <vector>

#include "ads/admob/AdmobAdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace {

namespace args = qa::args;
using Args = std::vector<std::string>;

services::admob::SimulatedAdmob* Sim(engine::Engine& e, std::string& error) {
  auto* sim = e.Services().Get<services::admob::SimulatedAdmob>();
  if (!sim) error = "the simulated AdMob SDK is not running";
  return sim;
}

bool ParseAdmobFormat(const std::string& word, services::AdFormat& format, std::string& error) {
  using services::AdFormat;
  if (services::ParseAdFormat(word, format) &&
      (format == AdFormat::Banner || format == AdFormat::Interstitial ||
       format == AdFormat::RewardedInterstitial || format == AdFormat::AppOpen))
    return true;
  error =
      "unknown AdMob format \"" + word + "\" (banner, interstitial, rewardedInterstitial, appOpen)";
  return false;
}

}  // namespace

void qa::RegisterAdmobCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("admob-fill",
            {"admob-fill FORMAT [LATENCY_SECONDS]", 1, 2,
             [](engine::Engine& e, const Args& a, std::string& error) {
               services::AdFormat f;
               auto* sim = Sim(e, error);
               if (!sim || a.empty() || a.size() > 2 || !ParseAdmobFormat(a[0], f, error))
                 return false;
               services::LoadOutcome o;
               if (a.size() == 2 && !args::NonNegative(a[1], o.latencySeconds, error)) return false;
               sim->ForceNextLoad(f, o);
               return true;
             }});
  table.Add("admob-nofill", {"admob-nofill FORMAT [ERROR TEXT]", 1, -1,
                             [](engine::Engine& e, const Args& a, std::string& error) {
                               services::AdFormat f;
                               auto* sim = Sim(e, error);
                               if (!sim || a.empty() || !ParseAdmobFormat(a[0], f, error))
                                 return false;
                               services::LoadOutcome o;
                               o.fill = false;
                               o.error = args::Rest(a, 1, o.error);
                               sim->ForceNextLoad(f, o);
                               return true;
                             }});
  table.Add("admob-showfail", {"admob-showfail FORMAT [ERROR TEXT]", 1, -1,
                               [](engine::Engine& e, const Args& a, std::string& error) {
                                 services::AdFormat f;
                                 auto* sim = Sim(e, error);
                                 if (!sim || a.empty() || !ParseAdmobFormat(a[0], f, error) ||
                                     f == services::AdFormat::Banner) {
                                   if (error.empty()) error = "banners have no show to fail";
                                   return false;
                                 }
                                 services::ShowOutcome o;
                                 o.shown = false;
                                 o.error = args::Rest(a, 1, o.error);
                                 sim->ForceNextShow(f, o);
                                 return true;
                               }});
  table.Add("admob-close",
            {"admob-close", 0, 0, [](engine::Engine& e, const Args& a, std::string& error) {
               auto* stage = a.empty() ? args::FullScreenOf(e, "admob", "AdMob", error) : nullptr;
               return stage && args::Succeeded(stage->Close(), error);
             }});
  table.Add("admob-reward-close",
            {"admob-reward-close", 0, 0, [](engine::Engine& e, const Args& a, std::string& error) {
               auto* stage = a.empty() ? args::FullScreenOf(e, "admob", "AdMob", error) : nullptr;
               return stage && args::Succeeded(stage->EarnRewardAndClose(), error);
             }});
  table.Add("admob-paid",
            {"admob-paid [MICROS]", 0, 1, [](engine::Engine& e, const Args& a, std::string& error) {
               double micros = -1;
               if (a.size() > 1 || (a.size() == 1 && !args::NonNegative(a[0], micros, error)))
                 return false;
               auto* stage = args::FullScreenOf(e, "admob", "AdMob", error);
               // The stage takes an eCPM: one impression pays eCPM x 1000 micros.
               return stage &&
                      args::Succeeded(stage->EmitPaid(micros < 0 ? -1 : micros / 1000.0), error);
             }});
  table.Add("admob-banner-paid",
            {"admob-banner-paid UNIT_ID [MICROS]", 1, 2,
             [](engine::Engine& e, const Args& a, std::string& error) {
               double micros = -1;
               auto* sim = Sim(e, error);
               if (!sim || a.empty() || a.size() > 2 ||
                   (a.size() == 2 && !args::NonNegative(a[1], micros, error)))
                 return false;
               return args::Succeeded(
                   sim->EmitBannerPaid(a[0], micros < 0 ? -1 : static_cast<int64_t>(micros)),
                   error);
             }});
}
