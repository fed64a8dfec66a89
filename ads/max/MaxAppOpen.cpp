// MaxMediationManager: the MAX app-open unit, loaded at start-up and 2 s after each close, and
// shown after an AdMob interstitial closes (LoadShowMaxAppOpen).
#include <string>

#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Log.h"

using engine::Console;
using P = AD_Placeholders;

// Drives the app-open ad as a cycle over one shared state: Idle becomes IsLoading when a load is
// sent, the SDK's answer turns that into IsLoaded or back to Idle, a show makes it IsShowing, and
// the close returns it to Idle. Loads start only from Idle, so two requests can't overlap. The
// On... handlers move the state on as the SDK reports, and the hidden handler schedules the next
// load, which keeps the cycle turning.
void MaxMediationManager::LoadMAxAppopen() {
  auto canShow = Switch(P::canShowAppOpen);
  // A switch with no value blocks the load like an unfavourable one: canShowAppOpen must be
  // present and true, HideAllAds present and false.
  if (!canShow || !*canShow) return;
  auto hideAll = Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  if (AppOpenViewState == AdViewState::Idle) LoadAppOpenAD();
}

void MaxMediationManager::LoadAppOpenAD() {
  // Timers call this method directly, without the switch checks of LoadMAxAppopen, so the state
  // has to be tested again here.
  if (AppOpenViewState != AdViewState::Idle) return;
  AppOpenViewState = AdViewState::IsLoading;
  if (auto* sdk = Sdk()) sdk->LoadAppOpenAd(AppOpenId);
  Console::Log("LoadMaxApppOpen");
}

bool MaxMediationManager::IsMaxAppopenReady() const {
  auto* sdk = Sdk();
  return sdk && sdk->IsAppOpenAdReady(AppOpenId);
}

// Each call takes one step at most: it shows a loaded ad or starts a load. A call that finds Idle
// only loads, and because OnAppOpenLoadedEvent doesn't show the ad, a later call must do so.
void MaxMediationManager::LoadShowMaxAppOpen() {
  Console::Log(std::string("LoadShowMaxAppOpenCall_") + AdViewStateName(AppOpenViewState));
  if (!IsInternetAvailable()) return;
  if (AppOpenId.empty()) {
    Console::Log("Max_AppOpen_Id_Not_Found");
    return;
  }
  if (!useAppOpenAd) {
    Console::Log("Not_Use_AppOpen_Ad");
    return;
  }
  auto canShow = Switch(P::canShowAppOpen);
  if (!canShow || !*canShow) return;
  auto hideAll = Switch(P::HideAllAds);
  if (!hideAll || *hideAll) return;
  if (IsMaxAppopenReady() && AppOpenViewState == AdViewState::IsLoaded) {
    AppOpenViewState = AdViewState::IsShowing;
    AppOpenFlag(false, 0);
    if (auto* sdk = Sdk()) sdk->ShowAppOpenAd(AppOpenId);
    Console::Log("showappopenCallmaxcxx_SHow");
    Console::Log("LoadMaxAPPOpn");
  } else if (AppOpenViewState == AdViewState::Idle) {
    AppOpenViewState = AdViewState::IsLoading;
    if (auto* sdk = Sdk()) sdk->LoadAppOpenAd(AppOpenId);
    Console::Log("LoadMaxAPPOpn");
  }
}

void MaxMediationManager::ShowAppOpenAdIfReady() {
  if (IsMaxAppopenReady()) {
    // The state follows the SDK's notifications.
    if (auto* sdk = Sdk()) sdk->ShowAppOpenAd(AppOpenId);
    Console::Log("MaxAppOpenShowing");
  } else {
    // By the time the 0.2 s are over a load may already be running; LoadAppOpenAD then returns
    // without a second request.
    Invoke("LoadAppOpenAD", 0.2, [this] { LoadAppOpenAD(); });
  }
}

void MaxMediationManager::OnAppOpenLoadedEvent(const std::string&, const AdInfo&) {
  AppOpenViewState = AdViewState::IsLoaded;
  Console::Log("MaxAppOpenLoaded");
}

void MaxMediationManager::OnAppOpenLoadFailedEvent(const std::string&, const ErrorInfo&) {
  AppOpenViewState = AdViewState::Idle;
  Console::Log("MaxAppOpenLoadFailed");
  ++appOpenFailedCount;
  if (appOpenFailedCount >= 4) Console::Log("MaxAppOpenLoadedFailedThreeTimes");
}

void MaxMediationManager::OnAppOpenDisplayedEvent(const std::string&, const AdInfo&) {
  AppOpenViewState = AdViewState::IsShowing;
  AppOpenFlag(false, 0);
  Kova_AdsManager::HideBanner();
  Kova_AdsManager::HideAdaptiveBanner();
}

void MaxMediationManager::OnAppOpenClickedEvent(const std::string&, const AdInfo&) {
  AppOpenViewState = AdViewState::IsShowing;
}

void MaxMediationManager::OnAppOpenHiddenEvent(const std::string&, const AdInfo&) {
  // Must be Idle before the timer fires, because LoadAppOpenAD refuses any other state.
  AppOpenViewState = AdViewState::Idle;
  Invoke("LoadAppOpenAD", 2.0, [this] { LoadAppOpenAD(); });
  Kova_AdsManager::ShowBanner();
  if (auto config = AdsConfigManager::Instance) config->DisableAppOpenLoading();
  AppOpenFlag(true, 5);
}

void MaxMediationManager::OnAppOpenAdFailedToDisplayEvent(const std::string&, const ErrorInfo&,
                                                          const AdInfo&) {
  AppOpenViewState = AdViewState::Idle;
}

void MaxMediationManager::OnAppOpenAdRevenuePaidEvent(const std::string& adUnitId,
                                                      const AdInfo& adInfo) {
  StartRoutine(SendEventsWithDelay(adUnitId, adInfo));
}
