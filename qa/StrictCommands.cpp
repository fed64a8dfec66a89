// Session-script commands for the strict simulated services and the ad consent gate:
//   ads-age SECONDS                        every loaded ad of both simulated networks is that
//                                          many seconds older (expiry without waiting)
//   consent grant|deny|reset               the player's answer, as the consent panel gives it
//                                          (reset forgets it: the next launch asks again)
//   expect-consent granted|denied|unknown  the stored answer
// Each answers an error naming what it found when the check fails or the words are wrong.
#include <string>

#include "ads/AdsConsent.h"
#include "platform/engine/Engine.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace {

using Args = qa::CommandArgs;

bool RunAdsAge(engine::Engine& e, const Args& a, std::string& error) {
  double seconds = 0;
  if (!qa::args::NonNegative(a[0], seconds, error)) return false;
  auto* admob = e.Services().Get<services::admob::SimulatedAdmob>();
  auto* max = e.Services().Get<services::max::SimulatedMax>();
  if (!admob && !max) {
    error = "no simulated ad network is running";
    return false;
  }
  if (admob) admob->AgeLoadedAds(seconds);
  if (max) max->AgeLoadedAds(seconds);
  return true;
}

bool RunConsent(engine::Engine& e, const Args& a, std::string& error) {
  if (a[0] == "grant" || a[0] == "deny") {
    AdsConsent::Answer(e, a[0] == "grant");
  } else if (a[0] == "reset") {
    AdsConsent::Reset(e);
  } else {
    error = "expected grant, deny or reset, not \"" + a[0] + "\"";
    return false;
  }
  return true;
}

bool RunExpectConsent(engine::Engine& e, const Args& a, std::string& error) {
  if (a[0] != "granted" && a[0] != "denied" && a[0] != "unknown") {
    error = "expected granted, denied or unknown, not \"" + a[0] + "\"";
    return false;
  }
  std::string actual = AdsConsent::StateName(AdsConsent::State(e));
  if (actual != a[0]) {
    error = "the consent is " + actual + ", expected " + a[0];
    return false;
  }
  return true;
}

}  // namespace

void qa::RegisterStrictCommands() {
  auto& table = CommandTable::Instance();
  table.Add("ads-age", {"ads-age SECONDS", 1, 1, RunAdsAge});
  table.Add("consent", {"consent grant|deny|reset", 1, 1, RunConsent});
  table.Add("expect-consent", {"expect-consent granted|denied|unknown", 1, 1, RunExpectConsent});
}
