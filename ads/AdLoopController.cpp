/*
 * Runs a repeating break panel in one routine and its countdown in a second, and pays coins into
 * the prefs when a rewarded video reports back. OnFirstFrame takes the remote interval, hides both
 * panels and starts Loop, which starts a new CountDown in each cycle. The two routine handles are
 * shared state: StopLoop needs them to cut off waits in progress. The show operations leave the
 * cycle alone; they ask the ads facade, hide adspanel and set the time scale to 1.
 */
#include "ads/AdLoopController.h"

#include <cmath>
#include <string>

#include "ads/Kova_AdsManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneObject.h"
#include "remoteconfig/RemoteConfigManager.h"

void AdLoopController::OnFirstFrame() {
  if (auto rc = RemoteConfigManager::Instance) {
    // A missing row keeps the scene values (the manager reports the fault).
    if (auto cap = rc->GetRemoteConfigFloatValue(AD_Placeholders::interstitialCapTime)) {
      // One remote value sets both waits, so a cap of 30 with adDelay 3 gives 30 + 3 + 30 = 63
      // real seconds from one panel to the next.
      textDelay = *cap;
      loopResetTime = *cap;
    }
  }
  if (coffeebreakpanel) coffeebreakpanel->SetActive(false);
  HideAdsPanel();
  ShowCoins();
  StartLoop();
}

void AdLoopController::StartLoop() {
  if (isRunning) return;
  isRunning = true;
  loopRoutine_ = StartRoutine(Loop());
}

void AdLoopController::StopLoop() {
  isRunning = false;
  // Clearing isRunning is not enough: Loop tests it only between cycles, so a quick StartLoop
  // would leave the old routine running beside the new one.
  if (loopRoutine_) {
    StopRoutine(loopRoutine_);
    loopRoutine_ = {};
  }
  if (countdownRoutine_) {
    StopRoutine(countdownRoutine_);
    countdownRoutine_ = {};
  }
  if (coffeebreakpanel) coffeebreakpanel->SetActive(false);
}

engine::Routine AdLoopController::Loop() {
  while (isRunning) {
    co_await engine::WaitRealSeconds{textDelay};
    if (coffeebreakpanel) coffeebreakpanel->SetActive(true);
    if (countdownRoutine_) StopRoutine(countdownRoutine_);
    countdownRoutine_ = StartRoutine(CountDown());
    co_await engine::WaitRealSeconds{adDelay};
    engine::Console::Log("Loop Resetting...");
    co_await engine::WaitRealSeconds{loopResetTime};
  }
}

engine::Routine AdLoopController::CountDown() {
  // The countdown shows whole seconds: 2.5 counts 3, 2, 1.
  int n = static_cast<int>(std::ceil(adDelay));
  while (n > 0) {
    if (countertext) countertext->text = std::to_string(n);
    co_await engine::WaitRealSeconds{1};
    --n;
  }
  if (countertext) countertext->text = "0";
}

bool AdLoopController::IsAdsDisabled() const {
  auto rc = RemoteConfigManager::Instance;
  // No manager at all means ads are allowed, the opposite of a missing row below.
  if (!rc) return false;
  // Without a HideAllAds row nothing may be asked for (the manager reports the fault).
  return rc->GetRemoteConfigBoolValue(AD_Placeholders::HideAllAds).value_or(true);
}

void AdLoopController::showinterstitial() {
  if (!IsAdsDisabled()) {
    engine::Console::Log("Show Interstitial");
    Kova_AdsManager::ShowInterstitial(AD_Placeholders::useGameplayInterstitial, false);
  }
  HideAdsPanel();
  GetEngine().SetTimeScale(1);
}

void AdLoopController::showrewarded() {
  if (!IsAdsDisabled()) {
    engine::Console::Log("Show Interstitial");
    // The reward may arrive after this component is gone (the scene was left while the ad
    // ran): the coins are still the player's.
    engine::Ref<AdLoopController> self = HandleAs<AdLoopController>();
    // GetEngine belongs to the component, so the engine is captured now for the case where self is
    // gone.
    engine::Engine* host = &GetEngine();
    Kova_AdsManager::ShowRewardedVideo([self, host] {
      if (self)
        self->Reward();
      else
        AddCoins(host->GetPrefs());
    });
  }
  HideAdsPanel();
  GetEngine().SetTimeScale(1);
}

void AdLoopController::AddCoins(engine::Prefs& prefs) {
  prefs.SetInt(kCoinsKey, prefs.GetInt(kCoinsKey, 0) + kRewardCoins);
}

void AdLoopController::Reward() {
  AddCoins(GetEngine().GetPrefs());
  ShowCoins();
}

void AdLoopController::HideAdsPanel() {
  if (adspanel) adspanel->SetActive(false);
}

void AdLoopController::ShowCoins() {
  if (coinsText)
    coinsText->text = "Coins: " + std::to_string(GetEngine().GetPrefs().GetInt(kCoinsKey, 0));
}
