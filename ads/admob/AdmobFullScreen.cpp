// AdmobAdsManager: the fallback interstitial (retried every 2 s after a failed load) and the
// rewarded interstitial with its countdown panel. The reward or skip callback of a showing is
// handed back a fraction of a second after the SDK reports the outcome (reward 0.1 s, skip
// 0.2 s of real time), and whichever runs first clears the other, so at most one runs.
#include <string>
#include <utility>

#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"

using engine::Console;
using services::admob::AdError;
using services::admob::AdValue;
using services::admob::InterstitialAd;
using services::admob::RewardedInterstitialAd;

namespace {
constexpr double kInterstitialRetrySeconds = 2;  // game time
constexpr float kAppOpenHoldSeconds = 3;         // no app-open on resume this long after an ad
const std::string kCountdownText = "AD STARTING IN ";

// A load completion without an ad counts as failed even when it brings no error, so the optional
// may be empty here and then gives an empty text.
std::string ErrorText(const std::optional<AdError>& error) {
  return error ? error->ToString() : std::string();
}
}  // namespace

void AdmobAdsManager::LoadShowMaxAppOpen() {
  if (auto max = MaxMediationManager::Instance(&GetEngine())) max->LoadShowMaxAppOpen();
}

// ---- Interstitial ----

void AdmobAdsManager::LoadInterstitialAd() {
  Console::Log("Loading Interstitial");
  // An offline request ends here and schedules nothing, so a retry that fires while offline also
  // ends the chain of retries. The next ShowAdmobInterstitialAd made online without a ready ad
  // asks for a load again.
  if (!IsInternetAvailable()) return;
  if (!admobInterstitialId || admobInterstitialId->empty()) {
    Console::LogError("Interstitial Id Null");
    return;
  }
  // Retries and show requests can overlap. Without this check two loads could complete, and the
  // second would overwrite _interstitialAd without destroying the first ad.
  if (isLoadingIntersitialAd) return;
  // A held ad is in one of three conditions: ready, on screen, or used up. The loaded flag alone
  // cannot tell the last two apart, because ShowAdmobInterstitialAd clears it before showing;
  // interstitialOnScreen does. Only a used-up ad is destroyed here.
  if (_interstitialAd) {
    if (isLoadedIntersitial) return;  // a ready ad is not replaced
    // Nor is the ad on screen destroyed under the player: it would never send its closed
    // notice, which brings the banner back and loads the next one.
    if (interstitialOnScreen) return;
    _interstitialAd->Destroy();
    _interstitialAd.reset();
  }
  services::admob::AdmobSdk* sdk = Sdk();
  if (!sdk) return;
  isLoadingIntersitialAd = true;
  sdk->LoadInterstitialAd(
      *admobInterstitialId, {},
      [self = HandleAs<AdmobAdsManager>()](std::shared_ptr<InterstitialAd> ad,
                                           std::optional<AdError> error) {
        // The manager can be gone by the time the load completes. The ad was never stored
        // anywhere, so it is destroyed here.
        if (!self) {
          if (ad) ad->Destroy();
          return;
        }
        self->isLoadingIntersitialAd = false;
        if (!ad || error) {
          Console::LogError("Interstitial failed to load : " + ErrorText(error));
          self->isLoadedIntersitial = false;
          AdmobAdsManager* m = self.Get();
          // There is no limit on these retries: each failed load schedules the next one 2 s of
          // game time later, until a load succeeds or LoadInterstitialAd returns early.
          m->Invoke("LoadInterstitialAd", kInterstitialRetrySeconds,
                    [m] { m->LoadInterstitialAd(); });
          return;
        }
        Console::Log("Interstitial Loaded");
        self->_interstitialAd = ad;
        self->isLoadedIntersitial = true;
        self->SubscribeInterstitial(ad);
      });
}

void AdmobAdsManager::SubscribeInterstitial(const std::shared_ptr<InterstitialAd>& ad) {
  auto self = HandleAs<AdmobAdsManager>();
  // Shared by the closed and the failed-to-show notices. Both flags are cleared and the ad
  // released before LoadInterstitialAd, which would otherwise take the finished ad for one that is
  // ready or still on screen and return. The resume app-open permission comes back only after the
  // 3 s hold.
  auto drop = [](AdmobAdsManager& m) {
    m.isLoadedIntersitial = false;
    m.interstitialOnScreen = false;
    if (m._interstitialAd) m._interstitialAd->Destroy();
    m._interstitialAd.reset();
    m.AppOpenFlag(true, kAppOpenHoldSeconds);
    m.LoadInterstitialAd();
  };
  ad->OnAdFullScreenContentOpened.Connect([self] {
    if (self) Console::Log("Interstitial Opened");
  });
  ad->OnAdFullScreenContentClosed.Connect([self, drop] {
    if (!self) return;
    Console::Log("Interstitial Closed");
    drop(*self);
    // An empty result, meaning no remote configuration or no such row, counts as no: the MAX
    // app-open is asked for only when the switch exists and is on.
    std::optional<bool> afterInter =
        self->Switch(AD_Placeholders::canShowAppOpenOnResumeafterinterstitial);
    if (afterInter && *afterInter) self->LoadShowMaxAppOpen();
    Kova_AdsManager::ShowBanner();
  });
  ad->OnAdFullScreenContentFailed.Connect([self, drop](const AdError& error) {
    if (!self) return;
    Console::LogError("Interstitial failed to show : " + error.ToString());
    drop(*self);  // the banner stays as it is
  });
  ad->OnAdPaid.Connect([self](const AdValue& value) {
    if (self) Console::Log("Interstitial Paid " + std::to_string(value.valueMicros));
  });
}

// Both parts are needed: while the ad is on screen the pointer is still set, but the flag is
// already false.
bool AdmobAdsManager::IsInterstitialReady() const {
  return _interstitialAd != nullptr && isLoadedIntersitial;
}

void AdmobAdsManager::ShowAdmobInterstitialAd() {
  // A missing switch blocks the ad just as a switch that is on does; the show goes ahead only when
  // HideAllAds is known to be false.
  std::optional<bool> hideAllAds = Switch(AD_Placeholders::HideAllAds);
  if (!hideAllAds || *hideAllAds || !IsInternetAvailable()) return;
  if (IsInterstitialReady()) {
    Console::Log("Showing Interstitial");
    // Cleared before the show, so a second call while the ad is up finds it not ready and goes to
    // LoadInterstitialAd, which leaves the ad on screen alone.
    isLoadedIntersitial = false;
    Kova_AdsManager::HideBanner();
    Kova_AdsManager::HideAdaptiveBanner();
    // Set before Show, so that a failed-to-show notice sent from inside that call could still
    // clear it.
    interstitialOnScreen = true;
    _interstitialAd->Show();
    return;
  }
  Console::Log("Interstitial not ready");
  // The show request itself is not remembered: the ad that arrives is kept for the next call and
  // does not appear on its own.
  LoadInterstitialAd();
}

// ---- Rewarded interstitial ----

void AdmobAdsManager::RequestAdmobRewardedInterstitial() {
  if (Kova_AdsManager::AdLoadPreference < 2 || !isAdmobInitialized || !IsInternetAvailable())
    return;
  if (!rewardedInterstitialId) {
    Console::Log("Admob_rewardedInterstitial_Id_Not_Found");
    return;
  }
  if (!useRewardedInterstitialAd) {
    Console::Log("Not_Use_RewardedInterstitial_Ad");
    return;
  }
  // Only Idle goes on. A ready ad is kept, a load under way is not doubled, and an ad marked as
  // showing is not destroyed. The view released below is a used one left behind by an earlier
  // showing.
  if (rewardedInterstitialViewState != AdsViewState::Idle) return;
  if (rewardedInterstitialView) {
    rewardedInterstitialView->Destroy();
    rewardedInterstitialView.reset();
  }
  LoadRewardedInterstitialAd();
}

void AdmobAdsManager::LoadRewardedInterstitialAd() {
  services::admob::AdmobSdk* sdk = Sdk();
  if (!sdk) return;
  rewardedInterstitialViewState = AdsViewState::IsLoading;
  sdk->LoadRewardedInterstitialAd(
      rewardedInterstitialId.value_or(""), {},
      [self = HandleAs<AdmobAdsManager>()](std::shared_ptr<RewardedInterstitialAd> ad,
                                           std::optional<AdError> error) {
        if (!self) {
          if (ad) ad->Destroy();
          return;
        }
        if (!ad || error) {
          self->rewardedInterstitialViewState = AdsViewState::Idle;
          self->StartRoutine(self->OnRewardedInterstitialSkippedEventDelayed(0.2f));
          self->rewardedInterFailedCount += 1;
          if (self->rewardedInterFailedCount >= 4)
            Console::Log("admobRewardedInterFailedToloadThreeTimes");
          return;
        }
        // The first ad loaded at stage 2 moves the ladder to 3 and starts the MAX rewarded video.
        // Later loads find the stage at 3 or higher and skip this, so the video is not requested
        // again from here.
        if (Kova_AdsManager::AdLoadPreference <= 2) {
          Kova_AdsManager::RaiseAdLoadPreference(3);
          self->StartRoutine(self->LoadRWD());
        }
        self->rewardedInterstitialView = ad;
        self->SubscribeRewardedInterstitial(ad);
        self->rewardedInterstitialViewState = AdsViewState::IsLoaded;
      });
}

engine::Routine AdmobAdsManager::LoadRWD() {
  co_await engine::WaitSeconds{0.2};
  Console::Log("LoadRWD_By_RInter");
  Kova_AdsManager::RequestRewardVideo();
}

void AdmobAdsManager::SubscribeRewardedInterstitial(
    const std::shared_ptr<RewardedInterstitialAd>& ad) {
  auto self = HandleAs<AdmobAdsManager>();
  ad->OnAdFullScreenContentOpened.Connect([self] {
    if (!self) return;
    self->rewardedInterstitialViewState = AdsViewState::IsShowing;
    Kova_AdsManager::HideBanner();
    Kova_AdsManager::HideAdaptiveBanner();
    // Takes the resume app-open permission away with no delay while the ad is up; the closed and
    // failed handlers give it back after the 3 s hold.
    self->AppOpenFlag(false, 0);
    Console::Log("Rewarded interstitial ad full screen content opened.");
  });
  ad->OnAdFullScreenContentClosed.Connect([self] {
    if (!self) return;
    self->rewardedInterstitialViewState = AdsViewState::Idle;
    // The skip routine may be started even when a reward is on its way, because its wait is
    // longer. Example: reward earned at 0 s, ad closed at 0.05 s. The reward callback runs at 0.1
    // s and clears the skip action, so the skip routine finds nothing to run at 0.25 s.
    if (onRewardedInterstitialSkipAction)
      self->StartRoutine(self->OnRewardedInterstitialSkippedEventDelayed(0.2f));
    if (self->showAdaptiveBannerAfterRewardedInter)
      self->showAdaptiveBannerAfterRewardedInter = false;
    else
      Kova_AdsManager::ShowBanner();
    Console::Log("Rewarded interstitial ad full screen content closed.");
    self->AppOpenFlag(true, kAppOpenHoldSeconds);
  });
  ad->OnAdFullScreenContentFailed.Connect([self](const AdError&) {
    if (!self) return;
    self->rewardedInterstitialViewState = AdsViewState::IsLoaded;  // kept for another attempt
    // A failed show is answered like a skip, so a caller that passed a skip callback still hears
    // that the showing is over.
    self->StartRoutine(self->OnRewardedInterstitialSkippedEventDelayed(0.2f));
    self->AppOpenFlag(true, kAppOpenHoldSeconds);
  });
  ad->OnAdPaid.Connect([](const AdValue&) {});  // AdMob revenue is not reported
}

bool AdmobAdsManager::IsRewardedInterstitialAdReady() const {
  // Looks at the state alone; the load completion sets IsLoaded only after the ad has been stored.
  return rewardedInterstitialViewState == AdsViewState::IsLoaded;
}

void AdmobAdsManager::ShowRewardedInterstitialAd(Callback RewardFuction, Callback skipFunction,
                                                 Callback /*ClaimBtnFunction*/) {
  if (!IsInternetAvailable()) return;
  // With no ad ready the callbacks passed in are not stored. The call only asks for a load, 0.2 s
  // later.
  if (rewardedInterstitialViewState != AdsViewState::IsLoaded || !rewardedInterstitialView) {
    Invoke("RequestAdmobRewardedInterstitial", 0.2, [this] { RequestAdmobRewardedInterstitial(); });
    return;
  }
  // The pair is stored before Show, so the notices of this showing find it. It replaces whatever
  // was still pending from an earlier one.
  onRewardedInterstitialCompleteAction = std::move(RewardFuction);
  onRewardedInterstitialSkipAction = std::move(skipFunction);
  rewardedInterstitialViewState = AdsViewState::IsShowing;
  rewardedInterstitialView->Show(
      [self = HandleAs<AdmobAdsManager>()](const services::admob::Reward& r) {
        if (self) self->UserEarnedRewardCallback(r);
      });
}

// Shows with empty callbacks, so nobody is told of a reward or a skip. The three nullptr arguments
// select the other overload.
void AdmobAdsManager::ShowRewardedInterstitialAd() {
  if (!IsInternetAvailable()) return;
  if (rewardedInterstitialViewState == AdsViewState::IsLoaded)
    ShowRewardedInterstitialAd(nullptr, nullptr, nullptr);
  else
    RequestAdmobRewardedInterstitial();
}

void AdmobAdsManager::UserEarnedRewardCallback(const services::admob::Reward&) {
  if (onRewardedInterstitialCompleteAction)
    StartRoutine(OnRewardedInterstitialCompleteEventDelayed(0.1f));
}

engine::Routine AdmobAdsManager::OnRewardedInterstitialCompleteEventDelayed(float time) {
  co_await engine::WaitRealSeconds{time};
  // Checked again after the wait, since the skip routine may have run in the meantime and cleared
  // this action.
  if (onRewardedInterstitialCompleteAction) {
    onRewardedInterstitialCompleteAction.RunThenClear();
    onRewardedInterstitialSkipAction = nullptr;
    if (rewardedGrantedPanel) rewardedGrantedPanel->SetActive(true);
  }
  rewardedInterstitialViewState = AdsViewState::Idle;
  Invoke("RequestAdmobRewardedInterstitial", 0.5, [this] { RequestAdmobRewardedInterstitial(); });
  StartRoutine(UnloadRewardedInterstitialAction(0.2f));
}

engine::Routine AdmobAdsManager::OnRewardedInterstitialSkippedEventDelayed(float time) {
  co_await engine::WaitRealSeconds{time};
  // Mirror of the reward routine: if the reward has already run, the skip action is empty and the
  // callback is passed over. Otherwise the skip runs and the completion action is dropped.
  if (onRewardedInterstitialSkipAction) {
    onRewardedInterstitialSkipAction.RunThenClear();
    onRewardedInterstitialCompleteAction = nullptr;
    if (timerPanel) timerPanel->SetActive(false);
  }
  StartRoutine(UnloadRewardedInterstitialAction(0.2f));
}

// Final clearing, so that nothing left from this showing can run in a later one. Example: with a
// reward earned at 0 s, the callback runs at 0.1 s and this clears the pair at 0.3 s. The waits
// use real seconds and so do not depend on game time.
engine::Routine AdmobAdsManager::UnloadRewardedInterstitialAction(float time) {
  co_await engine::WaitRealSeconds{time};
  onRewardedInterstitialCompleteAction = nullptr;
  onRewardedInterstitialSkipAction = nullptr;
}

// ---- Countdown ----

void AdmobAdsManager::ShowRewardInterstitialWithTimer(Callback rewardFunction,
                                                      Callback SkipFunction,
                                                      Callback rewardBtnFunction) {
  StartRoutine(startCountDown(std::move(rewardFunction), std::move(SkipFunction),
                              std::move(rewardBtnFunction)));
}

engine::Routine AdmobAdsManager::startCountDown(Callback rewardFunction, Callback SkipFunction,
                                                Callback rewardBtnFunction) {
  // Remembers which countdown this is. Example: it starts at generation 0, a skip raises the
  // counter to 1, and the next countdown starts with 1. The old routine then wakes, compares 0
  // with 1 and ends. The flag isAdSkiped could not tell them apart, because the new countdown sets
  // it back to false.
  const int generation = countdownGeneration_;
  isAdSkiped = false;
  if (timerTxt) timerTxt->text = kCountdownText + "5";
  if (timerPanel) timerPanel->SetActive(true);
  countdownSkip_ = SkipFunction;
  if (skipRewardedInterBtn) {
    // Without this, each countdown would add one more handler, and after two countdowns a single
    // press would run SkipRewardedInter twice.
    skipRewardedInterBtn->onClick.RemoveAllListeners();
    skipRewardedInterBtn->onClick.AddListener({this, "SkipRewardedInter"},
                                              [this] { SkipRewardedInter(); });
  }
  // Trace: the text reads 3 after 1 s, 2 after 2 s, 1 after 3 s and 0 after 4 s. The counter is
  // then -1, the loop ends, and the ad is asked for at about 4 s.
  int counter = 3;  // the first text reads 5, the count that follows starts at 3
  do {
    co_await engine::WaitSeconds{1};
    if (countdownGeneration_ != generation) co_return;  // skipped: this countdown is over
    if (timerTxt) timerTxt->text = kCountdownText + std::to_string(counter);
    counter -= 1;
  } while (counter >= 0);
  if (isAdSkiped) co_return;
  if (GetEngine().GetNetwork().IsReachable()) {
    // Prepared before the ad starts, because the reward routine opens rewardedGrantedPanel during
    // or after the showing and the claim button must by then carry this countdown's callback.
    if (claimRewardBtn) {
      claimRewardBtn->onClick.RemoveAllListeners();
      claimRewardBtn->onClick.AddListener(
          {this, "ClaimReward"}, [this, rewardBtnFunction] { ClaimReward(rewardBtnFunction); });
    }
    ShowRewardedInterstitialAd(rewardFunction, SkipFunction, rewardBtnFunction);
  } else {
    // With no network the countdown ends as a skip: the caller's skip callback runs at once.
    EndCountdown(SkipFunction);
  }
  if (timerPanel) timerPanel->SetActive(false);
}

void AdmobAdsManager::SkipRewardedInter() {
  // EndCountdown takes a reference, so passing the member itself would let startCountDown assign
  // over the function while it is still running.
  Callback skip = countdownSkip_;  // the callback may start the next countdown
  EndCountdown(skip);
}

// Used by the skip button and by the offline end of a countdown. No ad was shown in either case,
// so the callback is run directly and the static pending pair is not involved.
void AdmobAdsManager::EndCountdown(const Callback& skipFunction) {
  isAdSkiped = true;
  if (skipFunction) skipFunction();
  if (timerPanel) timerPanel->SetActive(false);
  countdownGeneration_ += 1;  // ends the running countdown at its next step
}

void AdmobAdsManager::ClaimReward(const Callback& rewardBtnFunction) {
  if (rewardedGrantedPanel) rewardedGrantedPanel->SetActive(false);
  if (rewardBtnFunction) rewardBtnFunction();
  // Removed so that a second press does not claim again; the next countdown attaches a new
  // handler. This comes last because rewardBtnFunction refers to the copy held by the listener,
  // which removal could destroy.
  if (claimRewardBtn) claimRewardBtn->onClick.RemoveAllListeners();
}
