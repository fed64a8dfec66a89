// AdmobAdsManager: the standard 320x50 banner (with its backdrop, retries and the hand-over to
// MAX after the third failure in a row) and the 300x250 "adaptive" banner, which may only load
// at the top of the preload ladder and can be hidden before it has finished loading.
#include <string>

#include "ads/BindNotification.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"
#include "remoteconfig/RemoteConfigManager.h"

using engine::Console;
using services::admob::AdError;
using services::admob::AdSize;
using services::admob::AdValue;
using services::admob::BannerView;

namespace {
constexpr int kAdaptiveWidth = 300;
constexpr int kAdaptiveHeight = 250;
constexpr int kBannerRetriesBeforeMax = 2;  // failures answered with a 1 s retry
}  // namespace

void AdmobAdsManager::SetBackdrop(bool on) {
  if (simpleBanner) simpleBanner->SetActive(on);
}

// Reached both from a loaded banner and from the hand-over to MAX, so a banner that never fills
// does not hold back the interstitial. The test on the preference makes this a one-time step: once
// it stands at 1 or more, later loads and refreshes of the banner start no second
// LoadInterstitial.
void AdmobAdsManager::OpenLadderAfterBanner() {
  if (Kova_AdsManager::AdLoadPreference <= 0) {
    Kova_AdsManager::RaiseAdLoadPreference(1);
    StartRoutine(LoadInterstitial());
  }
}

// ---- Standard banner ----

void AdmobAdsManager::RequestAndShowAdmobBanner() {
  if (!isAdmobInitialized || !IsInternetAvailable()) return;
  // Only an unset admobBannerId stops here; an empty text passes. The view itself is created from
  // bannerId, the working id chosen by SetAdIds.
  if (!bannerId) {
    Console::Log("Admob_banner_Id_Not_Found");
    return;
  }
  if (!useBannerAd) {
    Console::Log("Not_Use_banner_Ad");
    return;
  }
  // IsLoaded means a filled banner that was hidden, so it only has to be shown again. A request
  // during IsLoading or IsShowing changes nothing, which lets callers repeat it freely.
  switch (admobBannerViewState) {
    case AdsViewState::IsLoaded:
      Console::Log("Use_banner_Ad");
      ShowAdmobBanner();
      break;
    case AdsViewState::IsLoading:
    case AdsViewState::IsShowing:
      break;
    case AdsViewState::Idle:
      // A failed load leaves the old view in place with the state at Idle. It has to go first,
      // because LoadBannerAd returns at once while a view is held and the retry would then load
      // nothing.
      if (admobBannerView) {
        admobBannerView->Destroy();
        admobBannerView.reset();
      }
      Console::Log(std::string("admob after return") + AdsViewStateName(admobBannerViewState));
      LoadBannerAd();
      break;
  }
}

void AdmobAdsManager::LoadBannerAd() {
  if (admobBannerView) return;
  CreateBannerView();
  if (!admobBannerView) return;  // no AdMob SDK registered
  // Set before LoadAd, so that an outcome reported from inside that call would not be overwritten
  // with IsLoading.
  admobBannerViewState = AdsViewState::IsLoading;
  admobBannerView->LoadAd({});
}

void AdmobAdsManager::CreateBannerView() {
  services::admob::AdmobSdk* sdk = Sdk();
  if (!sdk) return;
  admobBannerView = sdk->CreateBannerView(bannerId.value_or(""), AdSize::Banner(), bannerPosition);
  // The handlers are attached before LoadBannerAd calls LoadAd, so no load notice can be missed.
  if (admobBannerView) SubscribeBanner(admobBannerView);
}

void AdmobAdsManager::SubscribeBanner(const std::shared_ptr<BannerView>& view) {
  BindNotification(*this, view->OnBannerAdLoaded, [](AdmobAdsManager& self) {
    self.OpenLadderAfterBanner();
    // A loaded view is on screen, unless it was hidden (a hidden banner that refreshes under a
    // full-screen ad stays hidden and `IsLoaded`, so the next show request brings it back).
    if (self.admobBannerViewState != AdsViewState::IsLoaded) {
      self.admobBannerViewState = AdsViewState::IsShowing;
      self.SetBackdrop(true);
    }
    self.bannerAttempts = 0;
    Console::Log("admob banner loaded_count_" + std::to_string(self.bannerAttempts));
  });
  BindNotification(*this, view->OnBannerAdLoadFailed, [](AdmobAdsManager& self, const AdError&) {
    // Idle is the only state from which RequestAndShowAdmobBanner loads again, so this line is
    // what lets the retry below, or a later request, get past its switch.
    self.admobBannerViewState = AdsViewState::Idle;
    self.SetBackdrop(false);
    self.bannerAttempts += 1;
    // The failure is already counted here. Counts 1 and 2 ask again after 1 s; count 3 falls
    // through to MAX. The count is not cleared on that path, so another failure would make it 4
    // and come straight to the hand-over again, until a successful load sets it to 0.
    if (self.bannerAttempts <= kBannerRetriesBeforeMax) {
      AdmobAdsManager* m = &self;
      m->Invoke("RequestAndShowAdmobBanner", 1, [m] { m->RequestAndShowAdmobBanner(); });
      return;
    }
    self.StartRoutine(self.ChangeBannerToMax());
    self.OpenLadderAfterBanner();
  });
  BindNotification(*this, view->OnAdFullScreenContentOpened, [](AdmobAdsManager& self) {
    self.admobBannerViewState = AdsViewState::IsShowing;
  });
  BindNotification(*this, view->OnAdFullScreenContentClosed, [](AdmobAdsManager& self) {
    self.admobBannerViewState = AdsViewState::Idle;
    self.SetBackdrop(false);
  });
  view->OnAdPaid.Connect([](const AdValue&) {});  // AdMob revenue is not reported
}

// Brings back a banner that HideAdmobBanner put away. A newly loaded one does not pass through
// here: the load handler moves it from IsLoading directly to IsShowing and switches the backdrop
// on itself.
void AdmobAdsManager::ShowAdmobBanner() {
  if (!admobBannerView || admobBannerViewState != AdsViewState::IsLoaded) return;
  admobBannerViewState = AdsViewState::IsShowing;
  admobBannerView->Show();
  SetBackdrop(true);
  Console::Log("admobBannerShowing");
}

// Keeps the view and its ad, and marks them IsLoaded, so the next request shows them without a new
// load. In any state other than IsShowing the call changes nothing.
void AdmobAdsManager::HideAdmobBanner() {
  if (!admobBannerView || admobBannerViewState != AdsViewState::IsShowing) return;
  admobBannerViewState = AdsViewState::IsLoaded;
  admobBannerView->Hide();
  SetBackdrop(false);
}

engine::Routine AdmobAdsManager::ChangeBannerToMax() {
  co_await engine::WaitSeconds{0.2};
  RemoteConfigManager* rc = RemoteConfigManager::Instance.Get();
  if (!rc) co_return;
  // The AdMob banner switch goes off before the facade is asked for a banner, with 0.2 s of game
  // time between the two. Without a RemoteConfigManager the routine has already ended and
  // ShowBanner is not called.
  rc->SetCustomBoolPlaceholder(AD_Placeholders::useAdomobBanner, false);
  co_await engine::WaitSeconds{0.2};
  Kova_AdsManager::ShowBanner();
}

engine::Routine AdmobAdsManager::LoadInterstitial() {
  co_await engine::WaitSeconds{0.2};
  Console::Log("loadInterByAdmobbanner");
  Kova_AdsManager::LoadInterstaitial();
}

// ---- Adaptive banner ----

void AdmobAdsManager::RequestAndShowAdaptiveBanner() {
  // Below stage 4 of the preload ladder the request is dropped, not queued; the caller has to ask
  // again later.
  if (Kova_AdsManager::AdLoadPreference < 4 || !isAdmobInitialized || !IsInternetAvailable())
    return;
  if (!admobAdaptiveId) {
    Console::Log("Admob_admobAdaptive_Id_Not_Found");
    return;
  }
  if (!useAdaptiveAd) {
    Console::Log("Not_Use_useAdaptive_Ad");
    return;
  }
  if (admobAdaptiveViewState == AdsViewState::IsLoaded) {
    ShowAdaptiveBanner();
    return;
  }
  Console::Log("ADaptiveeeeeeeee");
  if (admobAdaptiveViewState != AdsViewState::Idle) return;
  // Same need as for the standard banner: LoadAdaptiveBannerAd does nothing while a view is held,
  // so the one left by a failed load is destroyed first.
  if (adaptiveBannerView) {
    adaptiveBannerView->Destroy();
    adaptiveBannerView.reset();
  }
  LoadAdaptiveBannerAd();
}

void AdmobAdsManager::LoadAdaptiveBannerAd() {
  if (adaptiveBannerView) return;
  Console::Log("new Adaptive");
  CreateAdaptiveBannerView();
  if (!adaptiveBannerView) return;  // no AdMob SDK registered
  admobAdaptiveViewState = AdsViewState::IsLoading;
  adaptiveBannerView->LoadAd({});
}

void AdmobAdsManager::CreateAdaptiveBannerView() {
  services::admob::AdmobSdk* sdk = Sdk();
  if (!sdk) return;
  adaptiveBannerView = sdk->CreateBannerView(adaptiveId.value_or(""),
                                             AdSize::Custom(kAdaptiveWidth, kAdaptiveHeight),
                                             adaptiveBannerPosition);
  if (!adaptiveBannerView) return;
  admobAdaptiveViewState = AdsViewState::IsLoading;
  SubscribeAdaptive(adaptiveBannerView);
}

void AdmobAdsManager::SubscribeAdaptive(const std::shared_ptr<BannerView>& view) {
  // A loaded view counts as showing unless a hide was asked for meanwhile. Example: a request sets
  // IsLoading, HideAdaptiveBanner sets forceHideAdaptive, the load completes, and the view is
  // hidden and left at IsLoaded. The flag stays set until ShowAdaptiveBanner, so a refresh of the
  // hidden banner ends hidden too.
  BindNotification(*this, view->OnBannerAdLoaded, [](AdmobAdsManager& self) {
    self.admobAdaptiveViewState = AdsViewState::IsShowing;
    if (self.forceHideAdaptive && self.adaptiveBannerView) {
      self.admobAdaptiveViewState = AdsViewState::IsLoaded;
      self.adaptiveBannerView->Hide();
    }
  });
  BindNotification(*this, view->OnBannerAdLoadFailed, [](AdmobAdsManager& self, const AdError&) {
    self.admobAdaptiveViewState = AdsViewState::Idle;
  });
  BindNotification(*this, view->OnAdFullScreenContentOpened, [](AdmobAdsManager& self) {
    self.admobAdaptiveViewState = AdsViewState::IsShowing;
    Console::Log("Adaptive Banner view full screen content opened.");
  });
  BindNotification(*this, view->OnAdFullScreenContentClosed,
                   [](AdmobAdsManager& self) { self.admobAdaptiveViewState = AdsViewState::Idle; });
  view->OnAdPaid.Connect([](const AdValue&) {});  // AdMob revenue is not reported
}

void AdmobAdsManager::ShowAdaptiveBanner() {
  Console::Log(std::string("ShowAdaptive__") + AdsViewStateName(admobAdaptiveViewState));
  // Cleared before the state check, so a call made while the banner is still loading cancels an
  // earlier hide, and the load handler then leaves the banner visible.
  forceHideAdaptive = false;
  if (!adaptiveBannerView || admobAdaptiveViewState != AdsViewState::IsLoaded) return;
  admobAdaptiveViewState = AdsViewState::IsShowing;
  adaptiveBannerView->Show();
  Console::Log("admobAdaptiveShowing");
}

void AdmobAdsManager::HideAdaptiveBanner() {
  Console::Log("HideAdaptive");
  if (admobAdaptiveViewState != AdsViewState::IsLoading &&
      admobAdaptiveViewState != AdsViewState::IsShowing)
    return;
  forceHideAdaptive = true;
  // During IsLoading only the flag above is set; the load handler does the hiding once there is
  // something to hide.
  if (admobAdaptiveViewState == AdsViewState::IsShowing && adaptiveBannerView) {
    admobAdaptiveViewState = AdsViewState::IsLoaded;
    adaptiveBannerView->Hide();
  }
}
