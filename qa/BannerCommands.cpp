// Session-script commands about the banner slots of both networks, read from the ad stage:
//   expect-banner-at NETWORK FORMAT POSITION|none   where that banner is on screen, or that it
//                                                   is not on screen
//   expect-banner-size NETWORK FORMAT WxH           its size on screen
//   banner-click NETWORK FORMAT                     the player taps it (its opened / closed
//                                                   notifications follow)
// NETWORK: admob, max. FORMAT: banner (320x50) and, for AdMob, adaptive (300x250); for MAX, mrec.
// POSITION: the network's own name, as the stage shows it ("Top", "BottomLeft", "top_center").
#include <string>

#include "platform/engine/Engine.h"
#include "platform/services/AdStage.h"
#include "platform/services/admob/SimulatedAdmob.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace qa {
namespace {

// The stage banner of NETWORK FORMAT, or null (error set when the words are wrong).
const services::StageBanner* FindBanner(engine::Engine& e, const CommandArgs& a, bool& badWords,
                                        std::string& error) {
  badWords = false;
  const std::string& network = a[0];
  const std::string& format = a[1];
  bool big;
  if (format == "banner") {
    big = false;
  } else if ((network == "admob" && format == "adaptive") ||
             (network == "max" && format == "mrec")) {
    big = true;
  } else {
    badWords = true;
    error = "banner slots: admob banner|adaptive, max banner|mrec";
    return nullptr;
  }
  if (network != "admob" && network != "max") {
    badWords = true;
    error = "networks: admob, max";
    return nullptr;
  }
  auto* stage = e.Services().Get<services::AdStage>();
  if (!stage) {
    badWords = true;
    error = "no ad stage is registered";
    return nullptr;
  }
  for (const auto& b : stage->Banners())
    if (b.network == network && (b.height == 250) == big) return &b;
  error = network + " " + format + " is not on screen";
  return nullptr;
}

bool ExpectBannerAt(engine::Engine& e, const CommandArgs& a, std::string& error) {
  bool bad;
  const services::StageBanner* b = FindBanner(e, a, bad, error);
  if (bad) return false;
  if (a[2] == "none") {
    if (b) return error = a[0] + " " + a[1] + " is on screen at " + b->position, false;
    return true;
  }
  if (!b) return false;
  if (b->position != a[2]) return error = a[0] + " " + a[1] + " is at " + b->position, false;
  return true;
}

bool ExpectBannerSize(engine::Engine& e, const CommandArgs& a, std::string& error) {
  bool bad;
  const services::StageBanner* b = FindBanner(e, a, bad, error);
  if (!b) return false;
  std::string size = std::to_string(b->width) + "x" + std::to_string(b->height);
  if (size != a[2]) return error = a[0] + " " + a[1] + " is " + size, false;
  return true;
}

bool BannerClick(engine::Engine& e, const CommandArgs& a, std::string& error) {
  bool bad;
  const services::StageBanner* b = FindBanner(e, a, bad, error);
  if (!b) return false;
  std::string unit = b->unitId;
  if (a[0] == "admob") {
    auto* sim = e.Services().Get<services::admob::SimulatedAdmob>();
    if (!sim) return error = "no simulated AdMob SDK is running", false;
    return args::Succeeded(sim->ClickBanner(unit), error);
  }
  auto* sim = e.Services().Get<services::max::SimulatedMax>();
  if (!sim) return error = "no simulated MAX SDK is running", false;
  return args::Succeeded(
      sim->ClickView(a[1] == "mrec" ? services::AdFormat::MRec : services::AdFormat::Banner, unit),
      error);
}

}  // namespace

void RegisterBannerCommands() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& table = CommandTable::Instance();
  table.Add("expect-banner-at",
            {"expect-banner-at NETWORK FORMAT POSITION|none", 3, 3, ExpectBannerAt});
  table.Add("expect-banner-size",
            {"expect-banner-size NETWORK FORMAT WxH", 3, 3, ExpectBannerSize});
  table.Add("banner-click", {"banner-click NETWORK FORMAT", 2, 2, BannerClick});
}

}  // namespace qa
