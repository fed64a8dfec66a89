// Simulated MAX SDK: the MaxSdk interface backed by seeded per-format policies, drawing views and
// full-screen ads into the AdStage, notifications posted to the main-thread queue. Scripted
// controls force the next load / show outcome of a format and emit revenue; full-screen ads
// are finished through the AdStage (close, grant reward, fail to display).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/engine/MainThreadQueue.h"
#include "platform/services/AdActivity.h"
#include "platform/services/AdOutcomes.h"
#include "platform/services/AdStage.h"
#include "platform/services/AnalyticsLog.h"
#include "platform/services/ServiceSettings.h"
#include "platform/services/max/MaxSdk.h"

namespace services::max {

class SimulatedMax final : public MaxSdk, private FullScreenOwner {
 public:
  SimulatedMax(engine::MainThreadQueue& queue, AdStage& stage, const ServiceSettings& settings);
  ~SimulatedMax() override;
  SimulatedMax(const SimulatedMax&) = delete;
  SimulatedMax& operator=(const SimulatedMax&) = delete;

  void SetSdkKey(const std::string& sdkKey) override { sdkKey_ = sdkKey; }
  void SetHasUserConsent(bool granted) override;
  Status InitializeSdk() override;
  bool IsInitialized() const override { return initialized_; }
  void ShowMediationDebugger() override;

  Status CreateBanner(const std::string& adUnitId, AdViewPosition position) override;
  Status ShowBanner(const std::string& adUnitId) override;
  Status HideBanner(const std::string& adUnitId) override;
  Status DestroyBanner(const std::string& adUnitId) override;
  Status CreateMRec(const std::string& adUnitId, AdViewPosition position) override;
  Status LoadMRec(const std::string& adUnitId) override;
  Status ShowMRec(const std::string& adUnitId) override;
  Status HideMRec(const std::string& adUnitId) override;
  Status DestroyMRec(const std::string& adUnitId) override;

  Status LoadInterstitial(const std::string& id) override {
    return LoadFull(AdFormat::Interstitial, id);
  }
  bool IsInterstitialReady(const std::string& id) const override {
    return Ready(AdFormat::Interstitial, id);
  }
  Status ShowInterstitial(const std::string& id) override {
    return ShowFull(AdFormat::Interstitial, id);
  }
  Status LoadRewardedAd(const std::string& id) override { return LoadFull(AdFormat::Rewarded, id); }
  bool IsRewardedAdReady(const std::string& id) const override {
    return Ready(AdFormat::Rewarded, id);
  }
  Status ShowRewardedAd(const std::string& id) override { return ShowFull(AdFormat::Rewarded, id); }
  Status LoadAppOpenAd(const std::string& id) override { return LoadFull(AdFormat::AppOpen, id); }
  bool IsAppOpenAdReady(const std::string& id) const override {
    return Ready(AdFormat::AppOpen, id);
  }
  Status ShowAppOpenAd(const std::string& id) override { return ShowFull(AdFormat::AppOpen, id); }

  // Scripted controls. Formats: Banner, MRec, Interstitial, Rewarded, AppOpen.
  void SetScripted(bool on) { outcomes_.SetScripted(on); }
  const AdOutcomes& Outcomes() const { return outcomes_; }  // forced outcomes still waiting
  void ForceNextLoad(AdFormat format, LoadOutcome outcome) {
    outcomes_.ForceNextLoad(format, outcome);
  }
  void ForceNextShow(AdFormat format, ShowOutcome outcome) {
    outcomes_.ForceNextShow(format, outcome);
  }
  // Revenue notification for a loaded banner/MREC of the unit (revenue < 0: its own value).
  Status EmitViewRevenue(AdFormat format, const std::string& adUnitId, double revenue = -1);
  Status ClickView(AdFormat format, const std::string& adUnitId);  // clicked notification
  int InitializeCalls() const { return initializeCalls_; }         // accepted initialisations
  std::string Describe() const;  // the debugger's text: one line per unit with its state
  // Makes every loaded full-screen ad `seconds` older (scripts test expiry without waiting).
  void AgeLoadedAds(double seconds);
  uint64_t ThrottledLoads() const { return outcomes_.ThrottledLoads(); }
  // Where served ads are reported once a consent answer was given (null: nowhere).
  void SetAnalyticsLog(AnalyticsLog* log) { consent_.SetLog(log); }
  std::optional<bool> UserConsent() const { return consent_.Value(); }
  bool ServedNonPersonalized(AdFormat format, const std::string& adUnitId) const;
  // Everything the network does, for observers outside the game (AdActivity.h). The first
  // call connects the public notifications to it (one more handler on each).
  AdActivitySignal& Activity();

 private:
  struct Unit {
    AdFormat format = AdFormat::Banner;
    std::string id;
    AdViewPosition position = AdViewPosition::TopCenter;
    bool created = false;  // views
    bool loading = false;
    bool loaded = false;   // views: has an ad; full-screen: ready
    bool visible = false;  // views: shown (drawn once loaded)
    uint64_t stageId = 0;
    uint64_t serial = 0;
    double loadedAt = 0;           // main-thread queue time of the fill
    bool nonPersonalized = false;  // served under a rejected consent
    AdInfo info;
  };
  using Key = std::pair<int, std::string>;
  Unit* Find(AdFormat f, const std::string& id);
  const Unit* Find(AdFormat f, const std::string& id) const;
  AdViewEvents& ViewEvents(AdFormat f) { return f == AdFormat::MRec ? mrec : banner; }
  FullScreenEvents& FullEvents(AdFormat f);
  Status NotReadyYet(const char* op, const std::string& id);
  Status CreateView(AdFormat f, const std::string& id, AdViewPosition position);
  Status StartViewLoad(Unit& u);
  Status SetViewVisible(AdFormat f, const std::string& id, bool visible, const char* op);
  Status DestroyView(AdFormat f, const std::string& id, const char* op);
  void SyncStage(Unit& u);
  void Tap(AdActivity::Kind kind, AdFormat f, const std::string& id, std::string error = {},
           double revenueUsd = 0);
  Status LoadFull(AdFormat f, const std::string& id);
  bool Ready(AdFormat f, const std::string& id) const;
  Status ShowFull(AdFormat f, const std::string& id);
  AdInfo MakeInfo(AdFormat f, const std::string& id, const LoadOutcome& o) const;
  void Diag(const std::string& text) const;
  ErrorInfo Throttle(AdFormat f, const std::string& id);  // counts, logs, the error
  void FinishShown(bool failed, const std::string& error);
  void StageClose(uint64_t id) override;
  void StageGrantReward(uint64_t id) override;
  void StageFailToDisplay(uint64_t id, const std::string& error) override;
  void StageEmitPaid(uint64_t id, double ecpm) override;

  engine::MainThreadQueue& queue_;
  AdStage& stage_;
  AdOutcomes outcomes_;
  AdActivitySignal activity_;
  bool activityWired_ = false;
  std::string sdkKey_;
  bool initialized_ = false;
  bool initializing_ = false;
  int initializeCalls_ = 0;
  std::map<Key, Unit> units_;
  uint64_t shownStageId_ = 0;  // the full-screen ad on the stage
  AdFormat shownFormat_ = AdFormat::Interstitial;
  std::string shownUnit_;
  AdInfo shownInfo_;
  bool shownRewardGranted_ = false;
  ConsentRecord consent_{"max"};
  AliveToken alive_ = MakeAliveToken();
};

}  // namespace services::max
