/*
 * Turns each ad request from the game into a call on one of the two network managers, or into
 * nothing. A show request typically passes reachability, then the remote switches, and the last
 * switch picks AdMob or MAX. A switch is read as an optional: an empty one is not the same as
 * false and ends the operation. The managers are looked up again for each call through the host
 * engine, so UseEngine has to come first. The shared state is the preload ladder and two flags
 * about the adaptive banner after an interstitial.
 */
#include "ads/Kova_AdsManager.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ads/AdsConfigManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "remoteconfig/RemoteConfigManager.h"

using engine::Console;
using P = AD_Placeholders;

namespace {

bool HasRemoteConfig() { return static_cast<bool>(RemoteConfigManager::Instance); }

// Passing the host lets Instance search the scenes while no manager is registered; without a host
// it returns only what is already registered.
engine::Ref<AdmobAdsManager> Admob() { return AdmobAdsManager::Instance(Kova_AdsManager::Host()); }
engine::Ref<MaxMediationManager> Max() {
  return MaxMediationManager::Instance(Kova_AdsManager::Host());
}

// IsInterstitialLoaded with the lookup fault kept: empty when canShowInterstitial has no row.
std::optional<bool> InterstitialLoaded() {
  // There are three outcomes: false when MAX has nothing loaded (the switch is then not read),
  // otherwise the switch's value, or empty when it has none.
  auto max = Max();
  if (!max || !max->IsInterstitialLoaded()) return false;
  return RemoteConfigManager::Switch(P::canShowInterstitial);
}

}  // namespace

// Returns true only on a real rise: from 1, a value of 3 sets 3 and returns true, while a later 2
// or 3 leaves it alone and returns false.
bool Kova_AdsManager::RaiseAdLoadPreference(int value) {
  if (AdLoadPreference >= value) return false;
  AdLoadPreference = value;
  return true;
}

// With the host forgotten, IsInternetAvailable returns false until UseEngine is called again, so
// show requests that check it stop at once.
void Kova_AdsManager::ResetStatics() {
  AdLoadPreference = -1;
  ShowAdaptiveAfterInter = false;
  forceStopAdaptive = false;
  host_ = nullptr;
}

bool Kova_AdsManager::IsInternetAvailable() {
  engine::Engine* host = Host();
  return host && host->GetNetwork().IsReachable();
}

void Kova_AdsManager::StartRequestAds() {
  Console::Log(" AppOpen Ads Or Instance Found");
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  auto appOpen = RemoteConfigManager::Switch(P::useAdmobAppOpen);
  // An empty useAdmobAppOpen ends the whole start-up request, banner included; a value of false
  // only skips the app-open ad.
  if (!appOpen) return;
  if (*appOpen) {
    Console::Log(" AppOpen Ads Or Instance Found");
    if (auto admob = Admob())
      admob->ShowAppOpen(AdmobAdsManager::AppOpenType::Start);
    else
      Console::Log("NO AppOpen Ads Or Instance Found");
  }
  auto banner = RemoteConfigManager::Switch(P::canShowBanner);
  if (!banner || !*banner) return;
  auto useAdmob = RemoteConfigManager::Switch(P::useAdomobBanner);
  if (!useAdmob) return;
  // One network gets the first banner: AdMob when the switch is true, otherwise MAX.
  if (*useAdmob) {
    if (auto admob = Admob())
      admob->RequestAndShowAdmobBanner();
    else
      Console::Log("NO Banner Ads Or Instance Found");
    return;
  }
  if (auto max = Max())
    max->RequestAndShowBanner();
  else
    Console::LogWarning("NO Banner Ads Or Instance Found");
}

void Kova_AdsManager::ShowInterstitial(AD_Placeholders sequenceID, bool showAdaptive) {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return;
  // The placement's own switch is read first and selects between the interstitial path and the
  // banner path below.
  auto placement = RemoteConfigManager::Switch(sequenceID);
  if (!placement) return;
  if (*placement) {
    auto loaded = InterstitialLoaded();
    if (!loaded) return;
    if (*loaded) {
      // Both flags are set before the ad is shown, so that MAX's closed handler finds the choice
      // made by this call.
      ShowAdaptiveAfterInter = showAdaptive;
      forceStopAdaptive = false;
      Max()->ShowInterstitialAd();  // InterstitialLoaded has just found the manager
      return;
    }
    // Reached when InterstitialLoaded gave false, for instance with no MAX ad ready. The two flags
    // above keep their earlier values on this path.
    if (auto admob = Admob()) admob->ShowAdmobInterstitialAd();
    Console::Log(
        "Ads Instance Not Found! Interstitial Not Available max so call admob interstitial");
    return;
  }
  // The placement is off. With HideAllAds false the call ends in ShowBanner, which makes its own
  // checks.
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll) return;
  if (*hideAll) {
    auto canShow = RemoteConfigManager::Switch(P::canShowInterstitial);
    if (!canShow || *canShow) return;
  }
  ShowBanner();
}

// Callers get a plain bool, so an empty switch counts as not loaded.
bool Kova_AdsManager::IsInterstitialLoaded() { return InterstitialLoaded().value_or(false); }

void Kova_AdsManager::LoadInterstaitial() {
  if (auto max = Max()) max->RequestInterstitial();
}

// The action is moved on to the MAX manager. If a check fails or there is no manager, it is
// dropped without being run, so callers must not depend on it to continue the game.
void Kova_AdsManager::ShowRewardedVideo(std::function<void()> rewardedFuction) {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return;
  auto canShow = RemoteConfigManager::Switch(P::canShowRewarded);
  if (!canShow || !*canShow) return;
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  if (auto max = Max())
    max->ShowRewardedVideo(std::move(rewardedFuction));
  else
    Console::Log("Ads Instance Not Found!");
}

// Applies the same conditions as ShowRewardedVideo and adds MAX's own availability, so the game
// can ask before it offers the reward.
bool Kova_AdsManager::IsRewardedVideoAvailable() {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return false;
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return false;
  auto canShow = RemoteConfigManager::Switch(P::canShowRewarded);
  if (!canShow || !*canShow) return false;
  auto max = Max();
  return max && max->IsRewardedVideoAvailable();
}

void Kova_AdsManager::RequestRewardVideo() {
  if (auto max = Max()) max->RequestRewardedVideo();
}

void Kova_AdsManager::RequestRewardedInterstitial() {
  if (HasRemoteConfig()) {
    auto canShow = RemoteConfigManager::Switch(P::canShowRewardedInterstitial);
    if (!canShow) return;
    // With the format switched off, the ladder moves past it: from 2 it goes to 3 and the rewarded
    // video is requested instead. The test for less than 3 keeps this from happening again once
    // the ladder has reached 3.
    if (!*canShow && AdLoadPreference < 3) {
      AdLoadPreference = 3;
      Console::Log("LoadRWD_By_RInter_Not_to_Show_Rwd");
      RequestRewardVideo();
      return;
    }
  }
  if (auto admob = Admob()) admob->RequestAdmobRewardedInterstitial();
}

bool Kova_AdsManager::IsRewardedInterstitialAvailable() {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return false;
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return false;
  auto canShow = RemoteConfigManager::Switch(P::canShowRewardedInterstitial);
  if (!canShow || !*canShow) return false;
  auto admob = Admob();
  // Only IsLoaded counts; an ad that is still loading or already showing is reported as
  // unavailable.
  return admob && admob->rewardedInterstitialViewState == AdsViewState::IsLoaded;
}

// Reads neither reachability nor a switch; those checks are in IsRewardedInterstitialAvailable.
// The three actions are moved into a countdown routine that runs on the AdMob manager.
void Kova_AdsManager::ShowRewardedInterstitial(std::function<void()> rewardedFuction,
                                               std::function<void()> SkipFunction,
                                               std::function<void()> claimBtnFunction) {
  if (!HasRemoteConfig()) return;
  auto admob = Admob();
  if (!admob) {
    Console::LogWarning("Ads Instance Not Found!");
    return;
  }
  admob->StartRoutine(admob->startCountDown(std::move(rewardedFuction), std::move(SkipFunction),
                                            std::move(claimBtnFunction)));
}

void Kova_AdsManager::ShowBanner() {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return;
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  auto banner = RemoteConfigManager::Switch(P::canShowBanner);
  if (!banner) return;
  if (!*banner) {
    Console::LogWarning("No Banner Ads To Show");
    return;
  }
  auto useAdmob = RemoteConfigManager::Switch(P::useAdomobBanner);
  if (!useAdmob) return;
  if (*useAdmob) {
    Console::Log(" Banner Ads ");
    if (auto admob = Admob())
      admob->RequestAndShowAdmobBanner();
    else
      Console::Log("NO Banner Ads Or Instance Found");
    return;
  }
  if (auto max = Max())
    max->RequestAndShowBanner();
  else
    Console::LogWarning("NO Banner Ads Or Instance Found");
}

// HideAllAds is not consulted, so a banner already on screen can still be taken down after that
// switch turns on. The version-rule hook set in RegisterAdsComponents relies on this method.
void Kova_AdsManager::HideBanner() {
  if (!HasRemoteConfig()) return;
  auto banner = RemoteConfigManager::Switch(P::canShowBanner);
  if (!banner) return;
  if (!*banner) {
    Console::Log("No Banner Ads to Hide");
    return;
  }
  auto useAdmob = RemoteConfigManager::Switch(P::useAdomobBanner);
  if (!useAdmob) return;
  if (*useAdmob) {
    // When AdMob is selected but has no manager, control falls through to MAX.
    if (auto admob = Admob()) {
      admob->HideAdmobBanner();
      return;
    }
  }
  if (auto max = Max())
    max->HideBanner();
  else
    Console::Log("NO Banner Ads to Hide Or Instance Found");
}

void Kova_AdsManager::ShowAdaptiveBanner() {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return;
  auto hideAll = RemoteConfigManager::Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  auto canShow = RemoteConfigManager::Switch(P::canShowAdoptiveBanner);
  if (!canShow) return;
  if (!*canShow) {
    Console::Log("No Banner Ads To Show");
    return;
  }
  auto useAdmob = RemoteConfigManager::Switch(P::useAdmobAdaptive);
  if (!useAdmob) return;
  // False selects MAX's MREC, true AdMob's adaptive banner. HideAdaptiveBanner reads the same
  // switch, so a change between show and hide sends the hide to the other network.
  if (!*useAdmob) {
    if (auto max = Max())
      max->ShowMRec();
    else
      Console::Log("NO Banner Ads Or Instance Found");
    return;
  }
  if (auto admob = Admob()) admob->RequestAndShowAdaptiveBanner();
}

void Kova_AdsManager::HideAdaptiveBanner() {
  if (!HasRemoteConfig()) return;
  auto canShow = RemoteConfigManager::Switch(P::canShowAdoptiveBanner);
  if (!canShow) return;
  if (!*canShow) {
    Console::Log("No Banner Ads to Hide");
    return;
  }
  auto useAdmob = RemoteConfigManager::Switch(P::useAdmobAdaptive);
  if (!useAdmob) return;
  if (!*useAdmob) {
    if (auto max = Max())
      max->HideMRec();
    else
      Console::Log("NO Banner Ads to Hide Or Instance Found");
    return;
  }
  if (auto admob = Admob()) admob->HideAdaptiveBanner();
}

void Kova_AdsManager::ShowAppOpen() {
  if (!IsInternetAvailable() || !HasRemoteConfig()) return;
  Console::Log("showappopenCallkova");
  auto useAdmob = RemoteConfigManager::Switch(P::useAdmobAppOpen);
  if (!useAdmob || !*useAdmob) return;
  // Asks for the Start slot, as StartRequestAds does; the Resume slot is not used from here.
  if (auto admob = Admob()) admob->ShowAppOpen(AdmobAdsManager::AppOpenType::Start);
}

void Kova_AdsManager::CheckNetworkConnection() {
  if (auto config = AdsConfigManager::Instance) config->CheckNetworkConnection();
}
