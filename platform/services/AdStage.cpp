/*
 * Keeps a list of banners and at most one full-screen ad, and passes close, reward, failure and
 * paid requests on to that ad's owner. Those requests leave the stage's state alone: the slot
 * changes only through ShowFullScreen, RemoveFullScreen, MarkRewardGranted and ForgetOwner.
 * Banners and full-screen ads take ids from one counter, so a late call carrying an old id matches
 * nothing.
 */
#include "platform/services/AdStage.h"

#include <algorithm>

namespace services {

// An ad of 5 seconds shown at 100 has 2 left at 103 and 0 from 105 on. An ad without a positive
// duration also gives 0, so 0 alone does not mean that time ran out.
double AdStage::SecondsRemaining() const {
  if (!fullScreen_ || fullScreen_->durationSeconds <= 0) return 0;
  double left = fullScreen_->durationSeconds - (Now() - fullScreen_->shownAtRealTime);
  return left > 0 ? left : 0;
}

Status AdStage::Close() {
  if (!fullScreen_ || !owner_) return Status::Error("no full-screen ad is showing");
  owner_->StageClose(fullScreen_->id);
  return Status::Ok();
}

Status AdStage::GrantReward() {
  if (!fullScreen_ || !owner_) return Status::Error("no full-screen ad is showing");
  if (!fullScreen_->rewarded) return Status::Error("the showing ad grants no reward");
  if (fullScreen_->rewardGranted) return Status::Error("the reward was already granted");
  owner_->StageGrantReward(fullScreen_->id);
  return Status::Ok();
}

Status AdStage::EarnRewardAndClose() {
  if (!fullScreen_ || !owner_) return Status::Error("no full-screen ad is showing");
  if (!fullScreen_->rewarded) return Status::Error("the showing ad grants no reward");
  // Copied first because the grant runs owner code that may take this ad down or replace it; the
  // close goes out only if the same ad is still up.
  uint64_t id = fullScreen_->id;
  FullScreenOwner* owner = owner_;
  if (!fullScreen_->rewardGranted) owner->StageGrantReward(id);
  if (fullScreen_ && fullScreen_->id == id) owner->StageClose(id);
  return Status::Ok();
}

Status AdStage::FailToDisplay(const std::string& error) {
  if (!fullScreen_ || !owner_) return Status::Error("no full-screen ad is showing");
  owner_->StageFailToDisplay(fullScreen_->id, error);
  return Status::Ok();
}

Status AdStage::EmitPaid(double ecpm) {
  if (!fullScreen_ || !owner_) return Status::Error("no full-screen ad is showing");
  owner_->StageEmitPaid(fullScreen_->id, ecpm);
  return Status::Ok();
}

uint64_t AdStage::AddBanner(StageBanner banner) {
  banner.id = ++nextId_;
  banners_.push_back(banner);
  return banner.id;
}

void AdStage::RemoveBanner(uint64_t id) {
  banners_.erase(std::remove_if(banners_.begin(), banners_.end(),
                                [id](const StageBanner& b) { return b.id == id; }),
                 banners_.end());
}

Status AdStage::ShowFullScreen(StageFullScreen ad, FullScreenOwner* owner, uint64_t& id) {
  // A refused ad uses up no id and leaves the caller's id untouched.
  if (fullScreen_) return Status::Error("another full-screen ad is showing");
  ad.id = ++nextId_;
  ad.shownAtRealTime = Now();
  id = ad.id;
  fullScreen_ = ad;
  owner_ = owner;
  return Status::Ok();
}

void AdStage::RemoveFullScreen(uint64_t id) {
  if (fullScreen_ && fullScreen_->id == id) {
    fullScreen_.reset();
    owner_ = nullptr;
  }
}

void AdStage::MarkRewardGranted(uint64_t id) {
  if (fullScreen_ && fullScreen_->id == id) fullScreen_->rewardGranted = true;
}

// Clears the slot without calling the owner back, so no later request reaches its pointer.
void AdStage::ForgetOwner(FullScreenOwner* owner) {
  if (owner_ == owner) {
    fullScreen_.reset();
    owner_ = nullptr;
  }
}

}  // namespace services
