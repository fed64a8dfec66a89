// The ad stage: what the simulated ad networks (AdMob, MAX) have on screen right now. Banners and
// MRECs register while visible; at most one full-screen ad shows at a time. The windowed renderer
// draws overlays from this state and finishes the full-screen ad with its buttons; session
// scripts and tests finish it the same way. Headless it is only state. Frame thread only.
// Finishing actions never notify inside the call: the owning network posts its notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/ServiceCommon.h"

namespace services {

struct StageBanner {
  uint64_t id = 0;      // stage id, unique per registration
  std::string network;  // "admob" or "max"
  std::string unitId;
  std::string position;  // the network's position name, e.g. "Top", "bottom_center"
  int width = 320;       // 320x50 banner or 300x250 MREC/"adaptive"
  int height = 50;
  bool nonPersonalized = false;  // served under a rejected consent
};

struct StageFullScreen {
  uint64_t id = 0;
  std::string network;  // "admob" or "max"
  AdFormat format = AdFormat::Interstitial;
  std::string unitId;
  bool rewarded = false;  // grants a reward when finished properly
  bool rewardGranted = false;
  double durationSeconds = 0;    // real seconds it stays up by itself; 0 = until finished
  double shownAtRealTime = 0;    // stage clock when it went up
  bool nonPersonalized = false;  // served under a rejected consent
};

// Implemented by the network that owns the shown full-screen ad.
class FullScreenOwner {
 public:
  virtual ~FullScreenOwner() = default;
  virtual void StageClose(uint64_t id) = 0;        // user closed it
  virtual void StageGrantReward(uint64_t id) = 0;  // reward earned, stays up
  virtual void StageFailToDisplay(uint64_t id, const std::string& error) = 0;
  virtual void StageEmitPaid(uint64_t id, double ecpm) = 0;  // ecpm < 0: policy value
};

class AdStage {
 public:
  // Real-time clock for seconds-remaining; by default every ad reads its full duration.
  void SetClock(std::function<double()> realNow) { clock_ = std::move(realNow); }
  // When the player closes full-screen ads with their close button (interactive windowed play),
  // the networks do not take them down after their duration; otherwise they do (headless runs,
  // scripts and the autoplayer).
  void SetClosedByPlayer(bool byPlayer) { closedByPlayer_ = byPlayer; }
  bool ClosedByPlayer() const { return closedByPlayer_; }
  double Now() const { return clock_ ? clock_() : 0.0; }

  // Read side (renderer, scripts, tests).
  const std::vector<StageBanner>& Banners() const { return banners_; }
  const std::optional<StageFullScreen>& FullScreen() const { return fullScreen_; }
  double SecondsRemaining() const;  // of the full-screen ad; 0 when none or no duration

  // Finishing the full-screen ad; each answers an error when none is showing.
  Status Close();               // close without a reward
  Status GrantReward();         // rewarded ads: reward earned, the ad stays up
  Status EarnRewardAndClose();  // rewarded ads: reward, then close
  Status FailToDisplay(const std::string& error = "Simulated display failure.");
  Status EmitPaid(double ecpm = -1);  // revenue event for the shown ad

  // Network side.
  uint64_t AddBanner(StageBanner banner);  // returns its id
  void RemoveBanner(uint64_t id);
  Status ShowFullScreen(StageFullScreen ad, FullScreenOwner* owner, uint64_t& id);
  void RemoveFullScreen(uint64_t id);
  void MarkRewardGranted(uint64_t id);
  void ForgetOwner(FullScreenOwner* owner);  // an owner that goes away

 private:
  std::function<double()> clock_;
  bool closedByPlayer_ = false;
  std::vector<StageBanner> banners_;
  std::optional<StageFullScreen> fullScreen_;
  FullScreenOwner* owner_ = nullptr;
  uint64_t nextId_ = 0;
};

}  // namespace services
