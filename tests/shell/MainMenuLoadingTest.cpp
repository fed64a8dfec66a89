// The loading sequences: the 3 s panel between selection screens with its menu interstitial
// request at 1.5 s, and the two routines that lead from the pet screen into "GamePlay".
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/Network.h"
#include "tests/shell/MenuFixture.h"

namespace shelltest {
namespace {

using Loading = ShellTest;
using Names = std::vector<std::string>;
// Six steps make exactly 1.5 s and twelve exactly 3 s, so tests can name the very pass in which
// something happens. A step such as 0.1 could shift it by one.
constexpr double kStep = 0.25;  // exact in binary: pass k has 0.25 * k seconds

// Needs a menu built with the loading panel. The lookup also finds inactive objects, so the text
// can be read after the panel is hidden.
engine::Text& PanelText(testsupport::TestWorld& w) {
  return *w.FindAny("Pct")->GetComponent<engine::Text>();
}

// Follows one confirm from click to next screen, sampling the text and the number of requests
// after each pass. Thirteen passes are needed: twelve to fill 3 s and one more in which the
// sequence hides the panel and opens the screen.
TEST_F(Loading, PanelFillsOverThreeSecondsAsksOnceAtHalfTimeThenOpensTheNextScreen) {
  LoadMenu();
  Menu().OpenScreen("SelectAvatar");
  // Drops the lines logged while the menu was set up, so the counts below belong to this sequence
  // alone.
  world.ClearLog();
  Click("AvatarOk", kStep);  // pass 1 runs in the frame of the click
  std::vector<std::string> texts{PanelText(world).text};
  std::vector<int> requests{world.Count(kInterstitialRequested)};
  for (int pass = 2; pass <= 12; ++pass) {
    EXPECT_TRUE(Active("Panel")) << pass;
    world.Frames(1, kStep);
    texts.push_back(PanelText(world).text);
    requests.push_back(world.Count(kInterstitialRequested));
  }
  EXPECT_EQ(texts, (Names{"8%", "17%", "25%", "33%", "42%", "50%", "58%", "67%", "75%", "83%",
                          "92%", "100%"}));
  // The sixth entry is 6 * 0.25 = 1.5 s. The count then stays at 1, which shows that later passes
  // do not ask again.
  EXPECT_EQ(requests, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Top(), "AvatarScreen");  // 3 s reached; the sequence ends in the next frame
  EXPECT_TRUE(Active("Panel"));
  world.Frames(1, kStep);
  EXPECT_FALSE(Active("Panel"));
  EXPECT_EQ(PanelText(world).text, "100%");
  EXPECT_FLOAT_EQ(world.FindAny("Bar")->GetComponent<engine::Image>()->fillAmount, 1.0f);
  EXPECT_EQ(Top(), "ModeScreen");
  EXPECT_EQ(world.Count("Pushed: ModeScreen"), 1);
  EXPECT_EQ(world.Count(kInterstitialRequested), 1);
}

TEST_F(Loading, TheRequestIsMadeWhateverTheSwitchesSayAndTheTimingStaysTheSame) {
  struct Case {
    const char* what;
    bool menuInterstitial;
    bool online;
    std::string line;  // what the facade makes of the request ("" for nothing)
  };
  for (const Case& c : {Case{"switch on", true, true, kInterstitialRequested},
                        Case{"switch off", false, true, "No Banner Ads To Show"},
                        Case{"offline", true, false, ""}}) {
    SCOPED_TRACE(c.what);
    // Managers held in statics would otherwise carry over from the previous case, along with its
    // switch values.
    ResetStatics();
    MenuOptions o;
    o.menuInterstitial = c.menuInterstitial;
    LoadMenu(o);
    world.engine().GetNetwork().SetOverride(
        c.online ? engine::NetworkReachability::ReachableViaCarrierDataNetwork
                 : engine::NetworkReachability::NotReachable);
    Menu().OpenScreen("ModeSelection");
    world.ClearLog();
    Click("ModeOk", kStep);
    // With the pass in the click's frame this makes twelve, so the old screen is still on top. The
    // next frame is the thirteenth.
    world.Frames(11, kStep);
    EXPECT_EQ(Top(), "ModeScreen");
    world.Frames(1, kStep);
    EXPECT_EQ(Top(), "EnvScreen");
    Names expected{"Pushed: EnvScreen"};
    // The request at half time is logged before the push at the end, so its line goes in front.
    // Comparing the whole log also rules out extra lines.
    if (!c.line.empty()) expected.insert(expected.begin(), c.line);
    EXPECT_EQ(world.Lines(), expected);
  }
}

// The panel runs on scaled time: it opens, but neither the fill nor the request advances until the
// scale is back at 1.
TEST_F(Loading, AtTimeScaleZeroThePanelWaitsAtZeroPercent) {
  LoadMenu();
  Menu().OpenScreen("SelectPlace");
  world.engine().SetTimeScale(0);
  Click("PlaceOk");
  world.Frames(300);
  EXPECT_TRUE(Active("Panel"));
  EXPECT_EQ(PanelText(world).text, "0%");
  EXPECT_EQ(world.Count(kInterstitialRequested), 0);
  EXPECT_EQ(Top(), "PlaceScreen");
  world.engine().SetTimeScale(1);
  world.Seconds(3.1);
  EXPECT_EQ(Top(), "CharScreen");
  EXPECT_EQ(world.Count(kInterstitialRequested), 1);
}

TEST_F(Loading, WithoutAPanelTheSequenceStillLeadsOn) {
  // This leaves out the panel object and also the three manager fields that refer to it.
  MenuOptions o;
  o.loadingPanel = false;
  LoadMenu(o);
  Menu().OpenScreen("Selectchar");
  Click("CharOk", kStep);
  world.Frames(12, kStep);
  EXPECT_EQ(Top(), "SkinScreen");
  EXPECT_EQ(world.Count(kInterstitialRequested), 1);
}

// Each click starts its own sequence, so there are two requests. The one that ends second finds
// WeaponScreen already on top, and opening the shown screen again neither pushes nor logs.
TEST_F(Loading, TwoConfirmsRunTwoSequencesButOpenTheScreenOnce) {
  LoadMenu();
  Menu().OpenScreen("SelectSkin");
  Click("SkinOk");
  Click("SkinOk");
  world.Seconds(3.2);
  EXPECT_EQ(world.Count(kInterstitialRequested), 2);
  EXPECT_EQ(world.Count("Pushed: WeaponScreen"), 1);
  EXPECT_EQ(StackNames(), (Names{"MainScreen", "SkinScreen", "WeaponScreen"}));
  EXPECT_FALSE(Active("Panel"));
}

TEST_F(Loading, PetConfirmedWithAChoiceOpensLoadingAndGivesOneGameplayScene) {
  LoadMenu();
  Menu().OpenScreen("SelectPet");
  Click("PetItem1");
  // Taken before the confirm, so the difference at the end counts the loads this click caused.
  size_t loads = world.engine().Scenes().ScenesLoaded();
  world.ClearLog();
  Click("PetOk", kStep);
  EXPECT_EQ(StoredOr("SELECTED_PET", -1), 1);
  EXPECT_EQ(Top(), "LoadingScreen");
  EXPECT_TRUE(Active("Panel"));
  // Passes 2 to 12 bring the time to 3 s; the scene changes in pass 13.
  world.Frames(11, kStep);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "MainMenu");
  world.Frames(1, kStep);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "GamePlay");
  // A second load of GamePlay would show up during these extra frames, as a count of loads + 2.
  world.Frames(10, kStep);
  EXPECT_EQ(world.engine().Scenes().ScenesLoaded(), loads + 1);
  EXPECT_EQ(world.Lines(), (Names{"Pushed: LoadingScreen", kInterstitialRequested}));
  EXPECT_NE(world.Find("Level"), nullptr);
}

// Without a choice nothing is stored and the Loading screen is not pushed, so PetScreen stays on
// top. The sequence alone still makes the request and loads GamePlay.
TEST_F(Loading, PetConfirmedWithoutAChoiceRunsOnlyTheSequence) {
  LoadMenu();
  Menu().OpenScreen("SelectPet");
  size_t loads = world.engine().Scenes().ScenesLoaded();
  world.ClearLog();
  Click("PetOk", kStep);
  EXPECT_EQ(Top(), "PetScreen");
  EXPECT_FALSE(world.engine().GetPrefs().HasKey("SELECTED_PET"));
  world.Frames(12, kStep);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "GamePlay");
  world.Frames(10, kStep);
  EXPECT_EQ(world.engine().Scenes().ScenesLoaded(), loads + 1);
  EXPECT_EQ(world.Lines(), Names{kInterstitialRequested});
}

TEST_F(Loading, LoadingPanelAloneOpensLoadingAndLoadsAfterThreeSeconds) {
  LoadMenu();
  world.ClearLog();
  // Started directly, outside a click. The routine runs up to its first wait at once, so the
  // Loading screen is on top before any frame has passed.
  Menu().StartRoutine(Menu().LoadingPanel());
  EXPECT_EQ(Top(), "LoadingScreen");
  world.Frames(11, kStep);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "MainMenu");
  // The twelfth frame completes 3 s and the scene changes in it, one frame sooner than in the
  // sequence after a click.
  world.Frames(1, kStep);
  EXPECT_EQ(world.engine().Scenes().ActiveSceneName(), "GamePlay");
  EXPECT_EQ(world.Count(kInterstitialRequested), 0);
}

}  // namespace
}  // namespace shelltest
