// MaxMediationManager: the standard banner (three-failure rule, AdMob banner asked after every
// failure) and the MREC that serves the facade's adaptive banner slot (with forceHideAdp).
#include <string>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

using engine::Console;
using P = AD_Placeholders;

// ---- Standard banner ----

void MaxMediationManager::RequestAndShowBanner() {
  // The formats open one after another as AdLoadPreference grows: the banner needs 0, the
  // interstitial 1, the rewarded video 3 and the MREC 4.
  if (Kova_AdsManager::AdLoadPreference < 0 || !isMaxSdkInitialized || !IsInternetAvailable())
    return;
  if (BannerId.empty()) {
    Console::Log("Max_Banner_Id_Not_Found");
    return;
  }
  if (!useBannerAd) {
    Console::Log("Not_Use_Banner_Ad");
    return;
  }
  switch (BannerViewState) {
    case AdViewState::Idle:
      Console::Log(std::string("MaxBanner after return") + AdViewStateName(BannerViewState));
      // Marked before the view is created, so a repeated request during the load lands in the
      // IsLoading case and doesn't create a second view.
      BannerViewState = AdViewState::IsLoading;
      CreateBannerView();
      break;
    // A banner that was hidden is back at IsLoaded, so this request shows it again without a new
    // load.
    case AdViewState::IsLoaded:
      ShowBanner();
      break;
    case AdViewState::IsLoading:
    case AdViewState::IsShowing:
      break;
  }
}

void MaxMediationManager::CreateBannerView() {
  // Creating the view starts its load; the outcome arrives as a loaded or load-failed notification.
  if (auto* sdk = Sdk()) sdk->CreateBanner(BannerId, bannerPos);
  Console::Log("LoadMaxBanner");
}

// Starts a load whatever the current state is; the checks on network, unit id and preference are
// made in RequestAndShowBanner, not here.
void MaxMediationManager::LoadBannerAd() {
  BannerViewState = AdViewState::IsLoading;
  CreateBannerView();
}

void MaxMediationManager::ShowBanner() {
  // Calls made while the banner is loading or already on screen end here, so callers may ask for
  // the banner without knowing its state.
  if (BannerViewState != AdViewState::IsLoaded) return;
  BannerViewState = AdViewState::IsShowing;
  if (auto* sdk = Sdk()) sdk->ShowBanner(BannerId);
  SetBannerBackground(true);
  Console::Log("MaxBannerShowing");
}

void MaxMediationManager::HideBanner() {
  Console::Log(std::string("MaxHideCall") + AdViewStateName(BannerViewState));
  if (BannerViewState != AdViewState::IsShowing) return;
  // Goes to IsLoaded rather than Idle because the view still holds its ad; the next ShowBanner can
  // bring it back at once.
  BannerViewState = AdViewState::IsLoaded;
  if (auto* sdk = Sdk()) sdk->HideBanner(BannerId);
  SetBannerBackground(false);
}

void MaxMediationManager::OnBannerAdLoadedEvent(const std::string&, const AdInfo&) {
  // The raise to 1 lets RequestInterstitial past its preference check, so it has to come before
  // the delayed interstitial load. When the call returns false, no load is scheduled from here.
  if (Kova_AdsManager::RaiseAdLoadPreference(1)) {
    Console::Log("loadInterBymaxbanner1");
    Invoke("LoadInterstitialAfterBanner", 0.2, [this] { LoadInterstitialAfterBanner(); });
  }
  // ShowBanner returns from any state but IsLoaded, so this assignment must come first.
  BannerViewState = AdViewState::IsLoaded;
  ShowBanner();
  SetBannerBackground(true);
}

void MaxMediationManager::OnBannerAdLoadFailedEvent(const std::string&, const ErrorInfo&) {
  // Idle is needed for the retry: RequestAndShowBanner creates a view only from that state.
  BannerViewState = AdViewState::Idle;
  ++bannerAttempts;
  SetBannerBackground(false);
  // Counting from 0, the first and second failures leave 1 and 2 and each schedules a new request
  // after 1 s. The third leaves 3, so the retries stop and the interstitials are released instead.
  if (bannerAttempts < 3) {
    Invoke("RequestAndShowBanner", 1.0, [this] { RequestAndShowBanner(); });
  } else if (Kova_AdsManager::RaiseAdLoadPreference(1)) {
    // A banner that never loads must not hold the interstitials back.
    Console::Log("loadInterBymaxbanner1");
    Invoke("LoadInterstitialAfterBanner", 0.2, [this] { LoadInterstitialAfterBanner(); });
  }
  if (auto admob = AdmobAdsManager::Instance(&GetEngine())) admob->RequestAndShowAdmobBanner();
}

void MaxMediationManager::OnBannerAdClickedEvent(const std::string&, const AdInfo&) {
  BannerViewState = AdViewState::IsShowing;
}

void MaxMediationManager::OnBannerAdRevenuePaidEvent(const std::string& adUnitId,
                                                     const AdInfo& adInfo) {
  StartRoutine(SendEventsWithDelay(adUnitId, adInfo));
}

// Both handlers are bound in RegisterBannerCallbacks, yet expanding or collapsing the banner
// leaves BannerViewState as it was.
void MaxMediationManager::OnBannerAdExpandedEvent(const std::string&, const AdInfo&) {}
void MaxMediationManager::OnBannerAdCollapsedEvent(const std::string&, const AdInfo&) {}

// ---- MREC ----

void MaxMediationManager::ShowMRec() {
  // From Idle this only starts a request; OnMRecAdLoadedEvent shows the ad when it arrives. From
  // IsLoaded the ad is shown at once.
  switch (MRecViewState) {
    case AdViewState::Idle:
      RequestMRecAds();
      break;
    case AdViewState::IsLoaded:
      // Cleared so that a later loaded notification doesn't hide the ad again because of an
      // earlier HideMRec.
      forceHideAdp = false;
      MRecViewState = AdViewState::IsShowing;
      if (auto* sdk = Sdk()) sdk->ShowMRec(mrecAdUnitId);
      Console::Log("MaxAdaptiveShowing");
      break;
    case AdViewState::IsLoading:
    case AdViewState::IsShowing:
      break;
  }
}

void MaxMediationManager::RequestMRecAds() {
  // OnRewardedAdLoadedEvent raises the preference to 4, so within this class the MREC waits until
  // a rewarded video has loaded.
  if (Kova_AdsManager::AdLoadPreference < 4 || !isMaxSdkInitialized || !IsInternetAvailable())
    return;
  auto canShow = Switch(P::canShowAdoptiveBanner);
  if (!canShow || !*canShow) return;
  // The MREC goes ahead only when this switch is present and false; a missing value counts as a
  // refusal.
  auto useAdmob = Switch(P::useAdmobAdaptive);
  if (!useAdmob || *useAdmob) return;
  if (mrecAdUnitId.empty()) {
    Console::Log("Max_MRecAdUnit_Id_Not_Found");
    return;
  }
  if (!useAdaptiveAd) {
    Console::Log("Not_Use_Adaptive_Ad");
    return;
  }
  if (MRecViewState == AdViewState::Idle) CreateMRec();
}

void MaxMediationManager::_LoadMRecAd() { CreateMRec(); }

void MaxMediationManager::CreateMRec() {
  // Unlike CreateBannerView, creating and loading are separate calls here, and the view is created
  // first.
  if (auto* sdk = Sdk()) sdk->CreateMRec(mrecAdUnitId, mRecPos);
  LoadMRec();
}

void MaxMediationManager::LoadMRec() {
  Console::Log("LoadMerc");
  MRecViewState = AdViewState::IsLoading;
  if (auto* sdk = Sdk()) sdk->LoadMRec(mrecAdUnitId);
}

// Makes no state check of its own; OnMRecAdLoadedEvent calls it once an ad is there.
void MaxMediationManager::ShowLoadedMRec() {
  MRecViewState = AdViewState::IsShowing;
  if (auto* sdk = Sdk()) sdk->ShowMRec(mrecAdUnitId);
}

void MaxMediationManager::OnMRecAdLoadedEvent(const std::string&, const AdInfo&) {
  MRecViewState = AdViewState::IsLoaded;
  ShowLoadedMRec();
  // The show has just set IsShowing, so the hide must also put the state back to IsLoaded.
  // Otherwise the next ShowMRec would take the ad for visible and do nothing.
  if (forceHideAdp) {
    // A hide was asked for while it loaded: it stays hidden until the next ShowMRec.
    MRecViewState = AdViewState::IsLoaded;
    if (auto* sdk = Sdk()) sdk->HideMRec(mrecAdUnitId);
    Console::Log("forceHideAdp_OnMRecAdLoadedEvent");
  }
}

void MaxMediationManager::HideMRec() {
  Console::Log(std::string("MaxHideAdaptive") + AdViewStateName(MRecViewState));
  // IsLoading is accepted too, because a hide during a load has nothing to remove yet. The flag
  // carries the request on: after ShowMRec from Idle, then HideMRec, the arriving ad is shown,
  // hidden straight away and left at IsLoaded.
  if (MRecViewState != AdViewState::IsLoading && MRecViewState != AdViewState::IsShowing) return;
  forceHideAdp = true;
  if (MRecViewState == AdViewState::IsShowing) {
    MRecViewState = AdViewState::IsLoaded;
    if (auto* sdk = Sdk()) sdk->HideMRec(mrecAdUnitId);
  }
}

void MaxMediationManager::OnMRecAdLoadFailedEvent(const std::string&, const ErrorInfo&) {
  // No retry is scheduled here; being Idle, the unit is requested again by the next ShowMRec.
  MRecViewState = AdViewState::Idle;
}

void MaxMediationManager::OnMRecAdClickedEvent(const std::string&, const AdInfo&) {
  MRecViewState = AdViewState::IsShowing;
}

void MaxMediationManager::OnMRecAdRevenuePaidEvent(const std::string& adUnitId,
                                                   const AdInfo& adInfo) {
  StartRoutine(SendEventsWithDelay(adUnitId, adInfo));
}

void MaxMediationManager::OnMRecAdExpandedEvent(const std::string&, const AdInfo&) {}
void MaxMediationManager::OnMRecAdCollapsedEvent(const std::string&, const AdInfo&) {}
