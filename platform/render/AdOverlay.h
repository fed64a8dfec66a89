// Where the simulated ads of the ad stage sit on the window and what closing the full-screen ad
// does. Banners are 320x50 strips (MRECs 300x250 boxes) at their network's position name
// ("Top", "bottom_center", "TopLeft", "Center", ...), scaled with the UI. A full-screen ad covers
// the window, shows its network, format and a countdown, and closes by its button; a rewarded
// ad grants its reward only when closed after its countdown ran out (watched to the end).
#pragma once

#include <string>

#include "platform/render/UiLayout.h"
#include "platform/services/AdStage.h"

namespace render {

// Seconds a rewarded ad without its own duration must be watched for its reward.
inline constexpr double kDefaultRewardSeconds = 5;

ScreenRect BannerRect(const services::StageBanner& banner, float width, float height, float scale);

// The full-screen ad's close button is at least this wide and tall (at the phone density of
// kPhonePointsPerMm): a finger can tap it on a phone in portrait, where the UI's scale is small.
inline constexpr float kAdCloseMinMm = 9;

struct FullScreenAdLayout {
  ScreenRect panel;        // the ad's creative area
  ScreenRect closeButton;  // top-right corner of the window
};
FullScreenAdLayout LayoutFullScreenAd(float width, float height, float scale);

// "AdMob", "AppLovin MAX", or the stage's own name.
std::string NetworkDisplayName(const std::string& network);

// Seconds left before the ad counts as watched, `shownFor` real seconds after it appeared.
double AdSecondsLeft(const services::StageFullScreen& ad, double shownFor);

enum class AdCloseAction { Close, EarnRewardAndClose };
AdCloseAction CloseActionFor(const services::StageFullScreen& ad, double shownFor);

}  // namespace render
