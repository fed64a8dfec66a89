// Where simulated ads sit and what closing one does: banners and MRECs by position name at the
// UI scale, and a rewarded ad pays only when closed after its countdown.
#include <gtest/gtest.h>

#include <string>

#include "platform/render/AdOverlay.h"

namespace {

struct BannerCase {
  const char* position;
  int width, height;
  float screenW, screenH;
  render::ScreenRect expected;
};

TEST(AdOverlay, BannersSitAtTheirPositionScaledWithTheUi) {
  const BannerCase cases[] = {
      {"Top", 320, 50, 1280, 720, {480, 0, 800, 50}},
      {"bottom_center", 320, 50, 1280, 720, {480, 670, 800, 720}},
      {"TopLeft", 320, 50, 1280, 720, {0, 0, 320, 50}},
      {"BottomRight", 320, 50, 1280, 720, {960, 670, 1280, 720}},
      {"Center", 300, 250, 1280, 720, {490, 235, 790, 485}},
      {"bottom_center", 320, 50, 2560, 1440, {960, 1340, 1600, 1440}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " " + std::to_string(c.screenW));
    services::StageBanner b;
    b.position = c.position;
    b.width = c.width;
    b.height = c.height;
    auto r = render::BannerRect(b, c.screenW, c.screenH, render::UiScale(c.screenW, c.screenH));
    EXPECT_FLOAT_EQ(r.x0, c.expected.x0);
    EXPECT_FLOAT_EQ(r.y0, c.expected.y0);
    EXPECT_FLOAT_EQ(r.x1, c.expected.x1);
    EXPECT_FLOAT_EQ(r.y1, c.expected.y1);
  }
}

TEST(AdOverlay, RewardedAdPaysOnlyWhenClosedAfterItsCountdown) {
  services::StageFullScreen ad;
  ad.rewarded = true;
  ad.durationSeconds = 10;
  EXPECT_EQ(render::CloseActionFor(ad, 9.9), render::AdCloseAction::Close);
  EXPECT_EQ(render::CloseActionFor(ad, 10), render::AdCloseAction::EarnRewardAndClose);
  EXPECT_DOUBLE_EQ(render::AdSecondsLeft(ad, 4), 6);
  ad.rewardGranted = true;  // already paid: closing only closes
  EXPECT_EQ(render::CloseActionFor(ad, 11), render::AdCloseAction::Close);
  ad.rewardGranted = false;
  ad.durationSeconds = 0;  // no duration of its own: the default watch time applies
  EXPECT_EQ(render::CloseActionFor(ad, render::kDefaultRewardSeconds - 0.1),
            render::AdCloseAction::Close);
  EXPECT_EQ(render::CloseActionFor(ad, render::kDefaultRewardSeconds),
            render::AdCloseAction::EarnRewardAndClose);
  services::StageFullScreen interstitial;
  EXPECT_EQ(render::CloseActionFor(interstitial, 100), render::AdCloseAction::Close);
}

TEST(AdOverlay, NetworkNamesAndCloseButtonInsideTheWindow) {
  EXPECT_EQ(render::NetworkDisplayName("admob"), "AdMob");
  EXPECT_EQ(render::NetworkDisplayName("max"), "AppLovin MAX");
  EXPECT_EQ(render::NetworkDisplayName("other"), "other");
  auto l = render::LayoutFullScreenAd(800, 600, render::UiScale(800, 600));
  EXPECT_GT(l.closeButton.x0, l.panel.x0);
  EXPECT_LE(l.closeButton.x1, 800);
  EXPECT_GE(l.closeButton.y0, 0);
  EXPECT_GT(l.closeButton.Width(), 20);
}

// The close button is big enough for a finger (9 mm at the phone density) at every window
// size, stays square, inside the window and clear of its top-right corner's edges.
TEST(AdOverlay, CloseButtonIsAFingerWideOnPhonesAndWindows) {
  const float minPoints = render::kAdCloseMinMm * render::kPhonePointsPerMm;
  struct Size {
    float w, h;
  };
  for (Size sz : {Size{412, 915}, Size{915, 412}, Size{360, 640}, Size{320, 568}, Size{844, 390},
                  Size{1280, 720}, Size{3840, 2160}}) {
    SCOPED_TRACE(std::to_string(sz.w) + "x" + std::to_string(sz.h));
    auto l = render::LayoutFullScreenAd(sz.w, sz.h, render::UiScale(sz.w, sz.h));
    const render::ScreenRect& c = l.closeButton;
    EXPECT_GE(c.Width(), minPoints);
    EXPECT_GE(c.Height(), minPoints);
    EXPECT_FLOAT_EQ(c.Width(), c.Height());
    EXPECT_GT(c.x0, 0);
    EXPECT_LT(c.x1, sz.w);
    EXPECT_GT(c.y0, 0);
    EXPECT_LT(c.y1, sz.h);
    EXPECT_GT(c.x0, sz.w / 2);  // the top-right corner
    EXPECT_LT(c.y1, sz.h / 2);
  }
  // Where the UI is large the button keeps its scaled size.
  auto big = render::LayoutFullScreenAd(3840, 2160, render::UiScale(3840, 2160));
  EXPECT_FLOAT_EQ(big.closeButton.Width(), 56 * render::UiScale(3840, 2160));
}

}  // namespace
