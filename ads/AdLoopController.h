// AdLoopController: a recurring ad break for a scene. Every cycle it waits, shows the break
// panel with a short countdown, and offers two operations for the panel's buttons: a gameplay
// interstitial, or a rewarded video worth 100 coins ("Coins" in the prefs). The interval follows
// the remote switch interstitialCapTime. Every wait runs in real time, so a paused game (time
// scale 0) keeps the cycle going. Hooks: OnFirstFrame. Talks to RemoteConfigManager and the
// facade Kova_AdsManager.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"

namespace engine {
class Prefs;
}

class AdLoopController : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> coffeebreakpanel;  // required: the panel shown each cycle
  engine::Ref<engine::SceneObject> adspanel;          // optional: hidden by the two show operations
  engine::Ref<engine::Text> countertext;              // required: the countdown text
  float textDelay = 5;       // real seconds before the panel is shown in each cycle
  float adDelay = 3;         // real seconds: the countdown, and the wait after the panel is shown
  float loopResetTime = 30;  // real seconds after the countdown before the next cycle
  // Optional: a label that shows the coin balance ("Coins: N"), refreshed at start and on reward.
  engine::Ref<engine::Text> coinsText;

  bool isRunning = false;

  void OnFirstFrame() override;

  void StartLoop();  // no-op while running
  void StopLoop();   // stops both routines and hides the panel
  void showinterstitial();
  void showrewarded();
  void Reward();  // the rewarded video's reward: +100 under "Coins"
  bool IsAdsDisabled() const;

  // The routines (exposed for tests); absent handles when none runs.
  engine::RoutineHandle LoopRoutine() const { return loopRoutine_; }
  engine::RoutineHandle CountdownRoutine() const { return countdownRoutine_; }

  static constexpr const char* kCoinsKey = "Coins";
  static constexpr int kRewardCoins = 100;

  static void Reflect(AdLoopController& self, engine::FieldVisitor& v) {
    v.Value("coffeebreakpanel", self.coffeebreakpanel);
    v.Value("adspanel", self.adspanel);
    v.Value("countertext", self.countertext);
    v.Value("textDelay", self.textDelay);
    v.Value("adDelay", self.adDelay);
    v.Value("loopResetTime", self.loopResetTime);
    v.Value("coinsText", self.coinsText);
  }
  static void Methods(engine::MethodTable<AdLoopController>& m) {
    m.Add("StartLoop", &AdLoopController::StartLoop);
    m.Add("StopLoop", &AdLoopController::StopLoop);
    m.Add("showinterstitial", &AdLoopController::showinterstitial);
    m.Add("showrewarded", &AdLoopController::showrewarded);
  }

 private:
  static void AddCoins(engine::Prefs& prefs);
  engine::Routine Loop();
  engine::Routine CountDown();
  void HideAdsPanel();
  void ShowCoins();

  engine::RoutineHandle loopRoutine_;
  engine::RoutineHandle countdownRoutine_;
};
