// The one door through which the game asks for ads. Static operations only: each reads the
// remote switches (RemoteConfigManager::Instance) at the moment of the decision, checks the
// network, and forwards to AdmobAdsManager or MaxMediationManager through their Instance,
// logging a fixed text where a manager is absent. Also holds the preload ladder
// AdLoadPreference (-1..4, only rises) that gates which ad format may load.
#pragma once

#include <functional>

#include "remoteconfig/AD_Placeholders.h"

namespace engine {
class Engine;
}

class Kova_AdsManager {
 public:
  // Preload ladder: -1 nothing started, 0 MAX initialised, 1 first banner settled,
  // 2 interstitial loaded, 3 rewarded interstitial loaded (or switched off), 4 rewarded video
  // loaded. Raise it with RaiseAdLoadPreference; nothing lowers it. Not stored between runs.
  static inline int AdLoadPreference = -1;
  // Set by ShowInterstitial when it shows a MAX interstitial; read by MAX's closed handler.
  static inline bool ShowAdaptiveAfterInter = false;
  // Cleared by ShowInterstitial when it shows a MAX interstitial.
  static inline bool forceStopAdaptive = false;

  // Sets AdLoadPreference to `value` if it is below; true when it rose.
  static bool RaiseAdLoadPreference(int value);
  // Back to the start-of-process values, the engine forgotten (GameStatics::ResetAll).
  static void ResetStatics();

  // AdMob initialisation complete: app-open Start ad and the first banner.
  static void StartRequestAds();
  // An interstitial at a placement (`sequenceID` is its switch, e.g. useGameplayInterstitial).
  static void ShowInterstitial(AD_Placeholders sequenceID, bool showAdaptive);
  static bool IsInterstitialLoaded();
  static void LoadInterstaitial();
  // `rewardedFuction` runs when the reward is earned.
  static void ShowRewardedVideo(std::function<void()> rewardedFuction);
  static bool IsRewardedVideoAvailable();
  static void RequestRewardVideo();
  static void RequestRewardedInterstitial();
  static bool IsRewardedInterstitialAvailable();
  static void ShowRewardedInterstitial(std::function<void()> rewardedFuction,
                                       std::function<void()> SkipFunction,
                                       std::function<void()> claimBtnFunction);
  static void ShowBanner();
  static void HideBanner();  // works offline too
  static void ShowAdaptiveBanner();
  static void HideAdaptiveBanner();  // works offline too
  static void ShowAppOpen();
  static bool IsAppOpenReady() { return false; }
  // Reachable via carrier data or local area network.
  static bool IsInternetAvailable();
  // Forwards to AdsConfigManager::Instance when it exists; nothing otherwise.
  static void CheckNetworkConnection();

  // The engine the game runs in, given once per session by the program (and by the test world)
  // before the start scene loads; cleared by ResetStatics. The facade reads reachability from
  // it and finds the network managers in its scenes. No engine reads as offline.
  static void UseEngine(engine::Engine* engine) { host_ = engine; }
  static engine::Engine* Host() { return host_; }

 private:
  static inline engine::Engine* host_ = nullptr;
};
