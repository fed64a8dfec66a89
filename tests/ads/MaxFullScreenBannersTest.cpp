// MAX manager: what its full-screen ads do to the two banner slots. For the interstitial, the
// rewarded video and the app-open ad alike, the displayed notification hides the standard banner
// and the MREC through the facade; the hidden notification brings back only the standard banner.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "tests/ads/MaxTestFixture.h"

using namespace maxtest;

namespace {

struct FullScreenCase {
  const char* name;
  AdFormat format;
  std::function<void(MaxMediationManager&)> load;  // asks for the ad (ready one frame later)
  std::function<void(MaxMediationManager&)> show;
};
void PrintTo(const FullScreenCase& c, std::ostream* os) { *os << c.name; }

class MaxFullScreenBanners : public MaxFixture,
                             public ::testing::WithParamInterface<FullScreenCase> {
 protected:
  int Count(int width) const {
    return static_cast<int>(
        std::count_if(stage.Banners().begin(), stage.Banners().end(),
                      [width](const services::StageBanner& b) { return b.width == width; }));
  }
  int StandardBanners() const { return Count(320); }
  int Mrecs() const { return Count(300); }
};

TEST_P(MaxFullScreenBanners, DisplayHidesBothSlotsAndTheCloseBringsBackOnlyTheBanner) {
  const FullScreenCase& c = GetParam();
  LoadReady();
  Run(0.3);  // the start-up app-open ad has loaded
  Kova_AdsManager::AdLoadPreference = 4;
  Manager()->RequestAndShowBanner();
  Manager()->ShowMRec();
  c.load(*Manager());
  Frame();
  ASSERT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
  ASSERT_EQ(Manager()->MRecViewState, AdViewState::IsShowing);
  ASSERT_EQ(StandardBanners(), 1);
  ASSERT_EQ(Mrecs(), 1);

  c.show(*Manager());
  Frame();  // displayed
  ASSERT_TRUE(stage.FullScreen());
  EXPECT_EQ(stage.FullScreen()->format, c.format);
  EXPECT_EQ(StandardBanners(), 0);
  EXPECT_EQ(Mrecs(), 0);
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsLoaded);
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsLoaded);
  EXPECT_TRUE(Manager()->forceHideAdp);
  EXPECT_FALSE(BackdropActive());

  ASSERT_TRUE(stage.Close());
  Frame();  // hidden
  EXPECT_EQ(StandardBanners(), 1);
  EXPECT_EQ(Manager()->BannerViewState, AdViewState::IsShowing);
  EXPECT_TRUE(BackdropActive());
  EXPECT_EQ(Mrecs(), 0);  // the MREC waits for the facade's next show
  EXPECT_EQ(Manager()->MRecViewState, AdViewState::IsLoaded);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MaxFullScreenBanners,
    ::testing::Values(FullScreenCase{"interstitial", AdFormat::Interstitial,
                                     [](MaxMediationManager& m) { m.RequestInterstitial(); },
                                     [](MaxMediationManager& m) { m.ShowInterstitialAd(); }},
                      FullScreenCase{"rewarded", AdFormat::Rewarded,
                                     [](MaxMediationManager& m) { m.RequestRewardedVideo(); },
                                     [](MaxMediationManager& m) { m.ShowRewardedVideo([] {}); }},
                      FullScreenCase{"appOpen", AdFormat::AppOpen, [](MaxMediationManager&) {},
                                     [](MaxMediationManager& m) { m.LoadShowMaxAppOpen(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
