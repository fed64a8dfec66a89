// Session-script commands for the ads objects and what the ad stage shows: the full-screen ad
// and the standard banner on screen, one network unit's load/show state, the start-up and
// app-open flags, and the lines of the analytics file (docs/script-language.md lists them).
// Requests through the facade are in qa/FacadeCommands.cpp, registered with this group.
// The preload ladder:
//   ladder [N]        without N prints "ladder <value>" on standard output; with N raises the
//                     ladder to N (-1..4; it never goes down)
//   expect-ladder N   fails unless AdLoadPreference is N
// Each answers an error naming what it found when the check fails or the words are wrong.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/services/AdStage.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "remoteconfig/RemoteConfigManager.h"

namespace {

using Args = std::vector<std::string>;

// expect-fullscreen none | NETWORK FORMAT: what full-screen ad the ad stage shows.
bool RunExpectFullScreen(engine::Engine& e, const Args& a, std::string& error) {
  auto* stage = e.Services().Get<services::AdStage>();
  if (!stage) {
    error = "no ad stage is registered";
    return false;
  }
  const auto& shown = stage->FullScreen();
  std::string actual =
      shown ? shown->network + " " + services::AdFormatName(shown->format) : "none";
  std::string wanted;
  for (const auto& w : a) wanted += (wanted.empty() ? "" : " ") + w;
  if (wanted != "none" && a.size() != 2) {
    error = "expected none or a network and a format";
    return false;
  }
  if (actual != wanted) {
    error = "the full-screen ad is " + actual + ", expected " + wanted;
    return false;
  }
  return true;
}

// expect-banner none | NETWORK: whose standard (320x50) banner is on screen.
bool RunExpectBanner(engine::Engine& e, const Args& a, std::string& error) {
  auto* stage = e.Services().Get<services::AdStage>();
  if (!stage || a.size() != 1) {
    error = stage ? "expected none, admob or max" : "no ad stage is registered";
    return false;
  }
  std::string actual;
  for (const auto& b : stage->Banners())
    if (b.width == 320 && b.height == 50) actual += (actual.empty() ? "" : ",") + b.network;
  if (actual.empty()) actual = "none";
  if (actual != a[0]) {
    error = "the standard banner is " + actual + ", expected " + a[0];
    return false;
  }
  return true;
}

// expect-unit NETWORK UNIT STATE: the load/show state of one unit of a network manager.
bool RunExpectUnit(engine::Engine& e, const Args& a, std::string& error) {
  if (a.size() != 3) {
    error = "expected a network, a unit and a state";
    return false;
  }
  std::string actual;
  if (a[0] == "max") {
    auto max = MaxMediationManager::Instance(&e);
    if (!max) {
      error = "no MaxMediationManager";
      return false;
    }
    const AdViewState* s = a[1] == "banner"         ? &max->BannerViewState
                           : a[1] == "mrec"         ? &max->MRecViewState
                           : a[1] == "interstitial" ? &max->InterstitialViewState
                           : a[1] == "rewarded"     ? &max->RewardedViewState
                           : a[1] == "appOpen"      ? &max->AppOpenViewState
                                                    : nullptr;
    if (!s) {
      error = "MAX units: banner, mrec, interstitial, rewarded, appOpen";
      return false;
    }
    actual = AdViewStateName(*s);
  } else if (a[0] == "admob") {
    auto admob = AdmobAdsManager::Instance(&e);
    if (!admob) {
      error = "no AdmobAdsManager";
      return false;
    }
    const AdsViewState* s = a[1] == "banner"                 ? &admob->admobBannerViewState
                            : a[1] == "adaptive"             ? &admob->admobAdaptiveViewState
                            : a[1] == "rewardedInterstitial" ? &admob->rewardedInterstitialViewState
                                                             : nullptr;
    // The interstitial and the app-open slots keep flags, not a state: read as one.
    auto fromFlags = [](bool onScreen, bool held, bool loading) {
      return onScreen  ? AdsViewState::IsShowing
             : held    ? AdsViewState::IsLoaded
             : loading ? AdsViewState::IsLoading
                       : AdsViewState::Idle;
    };
    std::optional<AdsViewState> derived;
    if (a[1] == "interstitial")
      derived = fromFlags(admob->interstitialOnScreen, admob->IsInterstitialReady(),
                          admob->isLoadingIntersitialAd);
    else if (a[1] == "appOpenStart")
      derived = fromFlags(admob->isStartOnScreen, admob->startAppOpenAd != nullptr,
                          admob->isStartLoading);
    else if (a[1] == "appOpenResume")
      derived = fromFlags(admob->isResumeOnScreen, admob->resumeAppOpenAd != nullptr,
                          admob->isResumeLoading);
    if (derived) s = &*derived;
    if (!s) {
      error =
          "AdMob units: banner, adaptive, rewardedInterstitial, interstitial, appOpenStart, "
          "appOpenResume";
      return false;
    }
    actual = AdsViewStateName(*s);
  } else {
    error = "networks: admob, max";
    return false;
  }
  if (actual != a[2]) {
    error = a[0] + " " + a[1] + " is " + actual + ", expected " + a[2];
    return false;
  }
  return true;
}

// expect-flag NAME true|false: a start-up or app-open flag of the ads objects.
bool RunExpectFlag(engine::Engine& e, const Args& a, std::string& error) {
  if (a.size() != 2 || (a[1] != "true" && a[1] != "false")) {
    error = "expected a flag name and true or false";
    return false;
  }
  auto admob = AdmobAdsManager::Instance(&e);
  auto max = MaxMediationManager::Instance(&e);
  auto config = AdsConfigManager::Instance;
  std::optional<bool> v;
  if (a[0] == "isAdmobInitialized" && admob) v = admob->isAdmobInitialized;
  if (a[0] == "appOpenFlagAdmob" && admob) v = admob->appOpenFlagAdmob;
  if (a[0] == "isMaxSdkInitialized" && max) v = max->isMaxSdkInitialized;
  if (a[0] == "appOpenFlagMax" && max) v = max->appOpenFlagMax;
  if (a[0] == "isInterstitialShow" && max) v = max->isInterstitialShow;
  if (a[0] == "skipAppOpenOnce" && config) v = config->skipAppOpenOnce;
  if (a[0] == "checkNetworkOnly" && config) v = config->checkNetworkOnly;
  if (a[0] == "isInitialized" && RemoteConfigManager::Instance)
    v = RemoteConfigManager::Instance->isInitialized;
  if (!v) {
    error = "unknown flag or its object is absent: " + a[0];
    return false;
  }
  if ((*v ? "true" : "false") != a[1]) {
    error = a[0] + " is " + (*v ? "true" : "false") + ", expected " + a[1];
    return false;
  }
  return true;
}

// expect-analytics COUNT TEXT: the analytics file has COUNT lines containing TEXT.
bool RunExpectAnalytics(engine::Engine& e, const Args& a, std::string& error) {
  if (a.size() < 2) {
    error = "expected a count and a text";
    return false;
  }
  int wanted = -1;
  try {
    wanted = std::stoi(a[0]);
  } catch (...) {
  }
  if (wanted < 0 || std::to_string(wanted) != a[0]) {
    error = "the count must be a whole number, 0 or more";
    return false;
  }
  const std::string text = qa::args::Rest(a, 1, "");
  std::ifstream in(e.DataDirectory() + "/analytics.jsonl");
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
  if (n != wanted) {
    error = "the analytics file has " + std::to_string(n) + " lines with " + text + ", expected " +
            a[0];
    return false;
  }
  return true;
}

}  // namespace

// The preload ladder.
namespace {

std::optional<int> ParseLadderValue(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < -1 || v > 4)
    return std::nullopt;
  return v;
}

bool RunLadder(engine::Engine&, const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    std::printf("ladder %d\n", Kova_AdsManager::AdLoadPreference);
    std::fflush(stdout);
    return true;
  }
  auto value = args.size() == 1 ? ParseLadderValue(args[0]) : std::nullopt;
  if (!value) {
    error = "expected nothing or one value from -1 to 4";
    return false;
  }
  Kova_AdsManager::RaiseAdLoadPreference(*value);
  return true;
}

bool RunExpectLadder(engine::Engine&, const std::vector<std::string>& args, std::string& error) {
  auto value = args.size() == 1 ? ParseLadderValue(args[0]) : std::nullopt;
  if (!value) {
    error = "expected one value from -1 to 4";
    return false;
  }
  if (Kova_AdsManager::AdLoadPreference != *value) {
    error = "AdLoadPreference is " + std::to_string(Kova_AdsManager::AdLoadPreference) +
            ", expected " + args[0];
    return false;
  }
  return true;
}

}  // namespace

void qa::RegisterAdsConfigCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("expect-fullscreen",
            {"expect-fullscreen none|NETWORK FORMAT", 1, 2, RunExpectFullScreen});
  table.Add("expect-banner", {"expect-banner none|admob|max", 1, 1, RunExpectBanner});
  table.Add("expect-unit", {"expect-unit admob|max UNIT STATE", 3, 3, RunExpectUnit});
  table.Add("expect-flag", {"expect-flag NAME true|false", 2, 2, RunExpectFlag});
  table.Add("expect-analytics", {"expect-analytics COUNT TEXT", 2, -1, RunExpectAnalytics});
  table.Add("ladder", {"ladder [N]", 0, 1, RunLadder});
  table.Add("expect-ladder", {"expect-ladder N", 1, 1, RunExpectLadder});
  qa::RegisterFacadeCommands();
}
