// Simulated AdMob SDK: the AdmobSdk interface backed by seeded per-format policies, drawing what
// is on screen into the AdStage, with notifications posted to the main-thread queue. Scripted
// controls let tests and session scripts force the next load / show outcome of a format and
// emit paid or click events; full-screen ads are finished through the AdStage.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/MainThreadQueue.h"
#include "platform/services/AdActivity.h"
#include "platform/services/AdOutcomes.h"
#include "platform/services/AdStage.h"
#include "platform/services/AnalyticsLog.h"
#include "platform/services/ServiceSettings.h"
#include "platform/services/admob/AdmobSdk.h"

namespace services::admob {

struct LoadRecord {
  AdFormat format;  // Banner for both banner sizes
  std::string unitId;
  AdSize size;  // banners only
};

class SimulatedAdmob final : public AdmobSdk, private FullScreenOwner {
 public:
  SimulatedAdmob(engine::MainThreadQueue& queue, AdStage& stage, const ServiceSettings& settings);
  ~SimulatedAdmob() override;
  SimulatedAdmob(const SimulatedAdmob&) = delete;
  SimulatedAdmob& operator=(const SimulatedAdmob&) = delete;

  // AdmobSdk
  void Initialize(std::function<void(const InitializationStatus&)> completion) override;
  bool IsInitialized() const override { return initialized_; }
  std::shared_ptr<BannerView> CreateBannerView(const std::string& unitId, AdSize size,
                                               AdPosition position) override;
  void LoadInterstitialAd(const std::string& unitId, const AdRequest& request,
                          LoadCallback<InterstitialAd> completion) override;
  void LoadRewardedInterstitialAd(const std::string& unitId, const AdRequest& request,
                                  LoadCallback<RewardedInterstitialAd> completion) override;
  void LoadAppOpenAd(const std::string& unitId, const AdRequest& request,
                     LoadCallback<AppOpenAd> completion) override;
  void SetUserConsent(bool granted) override;

  // Scripted controls. Formats: Banner (both banner sizes), Interstitial, RewardedInterstitial,
  // AppOpen.
  void SetScripted(bool on) { outcomes_.SetScripted(on); }
  const AdOutcomes& Outcomes() const { return outcomes_; }  // forced outcomes still waiting
  void ForceNextLoad(AdFormat format, LoadOutcome outcome) {
    outcomes_.ForceNextLoad(format, outcome);
  }
  void ForceNextShow(AdFormat format, ShowOutcome outcome) {
    outcomes_.ForceNextShow(format, outcome);
  }
  // Paid event on every visible banner view of the unit; micros < 0 = policy value.
  Status EmitBannerPaid(const std::string& unitId, int64_t valueMicros = -1);
  // The user taps a visible banner: full-screen content opened, then closed.
  Status ClickBanner(const std::string& unitId);
  // The load requests made, oldest first (the most recent kMaxLoadRecords at most).
  const std::vector<LoadRecord>& Loads() const { return loads_; }
  static constexpr size_t kMaxLoadRecords = 8192;
  // Makes every loaded full-screen ad `seconds` older (scripts test expiry without waiting).
  void AgeLoadedAds(double seconds);
  uint64_t ThrottledLoads() const { return outcomes_.ThrottledLoads(); }
  // Where served ads are reported once a consent answer was given (null: nowhere).
  void SetAnalyticsLog(AnalyticsLog* log) { consent_.SetLog(log); }
  std::optional<bool> UserConsent() const { return consent_.Value(); }
  // Everything the network does, for observers outside the game (AdActivity.h).
  AdActivitySignal OnActivity;

  // Internal (used by the simulated ad objects).
  struct BannerCore;
  struct FullScreenCore;
  Status BannerLoad(const std::shared_ptr<BannerCore>& banner);
  void BannerVisibility(BannerCore& banner);
  Status ShowFullScreen(const std::shared_ptr<FullScreenCore>& ad,
                        std::function<void(const Reward&)> onReward);
  void Diag(const std::string& text) const;
  void Tap(AdActivity::Kind kind, AdFormat format, const std::string& unitId,
           std::string error = {}, double revenueUsd = 0) const {
    OnActivity.Emit(AdActivity{"admob", format, kind, unitId, std::move(error), revenueUsd});
  }

 private:
  template <class Ad, class Sim>
  void LoadFullScreen(AdFormat format, const std::string& unitId, LoadCallback<Ad> completion);
  void StageClose(uint64_t id) override;
  void StageGrantReward(uint64_t id) override;
  void StageFailToDisplay(uint64_t id, const std::string& error) override;
  void StageEmitPaid(uint64_t id, double ecpm) override;
  void PostPaid(const std::shared_ptr<FullScreenCore>& ad, double ecpm);
  AdError Throttle(AdFormat format, const std::string& unitId);  // counts, logs, the error

  engine::MainThreadQueue& queue_;
  AdStage& stage_;
  AdOutcomes outcomes_;
  bool initialized_ = false;
  bool initializing_ = false;
  std::vector<std::function<void(const InitializationStatus&)>> initWaiting_;
  std::vector<std::weak_ptr<BannerCore>> banners_;
  void RecordLoad(LoadRecord record);
  std::vector<LoadRecord> loads_;
  std::shared_ptr<FullScreenCore> shown_;  // the full-screen ad on the stage
  uint64_t shownStageId_ = 0;
  std::function<void(const Reward&)> shownReward_;
  std::vector<std::weak_ptr<FullScreenCore>> loaded_;  // full-screen ads handed out
  ConsentRecord consent_{"admob"};
  AliveToken alive_ = MakeAliveToken();
};

}  // namespace services::admob
