// The start-up loading screen: the percentage over the fill, the half second at "100%", and
// the switch that waits for a slow load.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "shell/LoadingScreen.h"
#include "shell/ProgressPercent.h"
#include "tests/shell/MenuFixture.h"

namespace shelltest {
namespace {

// Checks the screen through what a player would see: the text of Pct, the fill of Bar and the name
// of the active scene. SetUp writes the scene to switch to, LoadStartup builds and loads the
// start-up scene, and the tests then step frames of a chosen length and read the displays. Call
// LoadStartup before Text or Fill, and use those two only while Startup is active, because both
// dereference objects of that scene.
class LoadingScreenTest : public ShellTest {
 protected:
  void SetUp() override {
    // The base set-up must come first: it creates the folder that WriteScene writes into.
    ShellTest::SetUp();
    WriteScene("Next", R"({"name": "Next", "objects": [{"name": "NextThing"}]})");
  }
  // A start-up scene with the screen; `bar` and `text` add the optional displays.
  void LoadStartup(float fakeLoadingTime, bool bar = true, bool text = true) {
    std::string refs;
    // Only the reference is optional. Bar and Pct are in the scene either way, so a test can still
    // read them and see that they were left alone.
    if (bar) refs += R"(, "progressFill": "/Screen/Bar")";
    if (text) refs += R"(, "progressText": "/Screen/Pct")";
    std::string scene = R"({"name": "Startup", "objects": [{"name": "Screen", "components": [
        {"type": "LoadingScreen", "sceneToLoad": "Next", "fakeLoadingTime": )" +
                        std::to_string(fakeLoadingTime) + refs + R"(}], "children": [
        {"name": "Bar", "components": [{"type": "Image", "filled": true, "fillAmount": 0}]},
        {"name": "Pct", "components": [{"type": "Text"}]}]}]})";
    std::string error;
    ASSERT_TRUE(world.Load(scene, &error)) << error;
  }
  std::string Text() { return world.FindAny("Pct")->GetComponent<engine::Text>()->text; }
  float Fill() { return world.FindAny("Bar")->GetComponent<engine::Image>()->fillAmount; }
  std::string Scene() { return world.engine().Scenes().ActiveSceneName(); }
};

// Ties go to the even number: 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so 38.
// Anything past the tie rounds as usual, so 0.0051 gives 1.
TEST(ProgressPercent, RoundsHalvesToTheEvenNeighbour) {
  struct Case {
    float p;
    int percent;
  };
  for (Case c :
       {Case{0.125f, 12}, Case{0.135f, 14}, Case{0.625f, 62}, Case{0.375f, 38}, Case{0.005f, 0},
        Case{0.0051f, 1}, Case{0.994f, 99}, Case{0.996f, 100}, Case{0, 0}, Case{1, 100}})
    EXPECT_EQ(shell::ProgressPercent(c.p), c.percent) << c.p;
  EXPECT_EQ(shell::ProgressPercentText(0.5f), "50%");
}

TEST_F(LoadingScreenTest, FirstFrameShowsOneFramesShareRoundedHalfToEven) {
  struct Case {
    double frame;  // real seconds of the first frame
    float fakeLoadingTime;
    const char* text;
  };
  for (Case c : {Case{1.0 / 60, 3, "1%"}, Case{0.125, 1, "12%"}, Case{0.27, 2, "14%"},
                 Case{0.625, 1, "62%"}, Case{0.375, 1, "38%"}}) {
    // Loading again for each case makes the next frame the first one of a new screen. For example,
    // 0.27 s of 2 s is 0.135, or 13.5%, shown as 14%.
    LoadStartup(c.fakeLoadingTime);
    world.Frames(1, c.frame);
    EXPECT_EQ(Text(), c.text) << c.frame << " of " << c.fakeLoadingTime;
    // The bar gets the unrounded share; only the text is rounded.
    EXPECT_NEAR(Fill(), c.frame / c.fakeLoadingTime, 1e-6);
  }
}

TEST_F(LoadingScreenTest, FillsOverTheFakeTimeHoldsHalfASecondThenSwitches) {
  LoadStartup(3);
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) {
    // 0.25 is exact in binary, so twelve passes add up to exactly 3 s. Pass 1 is 0.25 / 3 = 8.3%,
    // shown as 8%.
    world.Frames(1, 0.25);
    texts.push_back(Text());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"8%", "17%", "25%", "33%", "42%", "50%", "58%", "67%",
                                             "75%", "83%", "92%", "100%"}));
  // Pass 13 finds the timer full; 0.5 s of game time later activation is allowed.
  world.Frames(2, 0.25);
  // This is pass 14, only 0.25 s into the hold that began in pass 13. Pass 15 completes the half
  // second.
  EXPECT_EQ(Scene(), "Startup");
  EXPECT_EQ(Text(), "100%");
  EXPECT_FLOAT_EQ(Fill(), 1);
  world.Frames(1, 0.25);
  EXPECT_EQ(Scene(), "Next");
  // The old scene is replaced, not added to, so its objects are gone.
  EXPECT_EQ(world.FindAny("Screen"), nullptr);
}

// Zero and negative times count as already full. The hold then starts in pass 1 and ends in pass
// 3, whereas a real fill needs one more pass to notice that it is full.
TEST_F(LoadingScreenTest, NoFakeTimeShowsFullAtOnceAndSwitchesHalfASecondLater) {
  for (float fake : {0.0f, -2.0f}) {
    LoadStartup(fake);
    world.Frames(1, 0.25);
    EXPECT_EQ(Text(), "100%") << fake;
    EXPECT_FLOAT_EQ(Fill(), 1);
    world.Frames(1, 0.25);
    EXPECT_EQ(Scene(), "Startup");
    world.Frames(1, 0.25);
    EXPECT_EQ(Scene(), "Next") << fake;
  }
}

TEST_F(LoadingScreenTest, MissingBarOrTextChangesNeitherTimingNorSwitch) {
  for (auto [bar, text] : {std::pair{false, true}, {true, false}, {false, false}}) {
    LoadStartup(3, bar, text);
    world.Frames(14, 0.25);
    EXPECT_EQ(Scene(), "Startup");
    // An unreferenced display keeps the scene's own value: no text, and a fill of 0. The switch
    // still comes in pass 15.
    EXPECT_EQ(Text(), text ? "100%" : "");
    EXPECT_FLOAT_EQ(Fill(), bar ? 1 : 0);
    world.Frames(1, 0.25);
    EXPECT_EQ(Scene(), "Next");
  }
}

TEST_F(LoadingScreenTest, ASlowLoadKeepsTheScreenAtFullUntilItIsReady) {
  // Set before the scene is loaded, so that it already applies when the screen requests Next.
  world.engine().Scenes().SetArtificialLoadTime("Next", 6);  // real seconds from the request
  LoadStartup(3);
  // 24 passes make 6 s. With a quick load the switch would have come in pass 15, so the text has
  // to stay at 100% meanwhile.
  world.Frames(24, 0.25);
  EXPECT_EQ(Scene(), "Startup");
  EXPECT_EQ(Text(), "100%");
  world.Frames(1, 0.25);
  EXPECT_EQ(Scene(), "Next");
}

TEST_F(LoadingScreenTest, TimeScaleZeroStopsTheFill) {
  LoadStartup(3);
  world.Frames(4, 0.25);
  world.engine().SetTimeScale(0);
  world.Frames(100, 0.25);
  EXPECT_EQ(Text(), "33%");
  EXPECT_EQ(Scene(), "Startup");
  world.engine().SetTimeScale(1);
  // The 4 passes before the stop and these 11 make 15, the same total as an uninterrupted run. The
  // 100 stopped frames add nothing.
  world.Frames(11, 0.25);
  EXPECT_EQ(Scene(), "Next");
}

TEST_F(LoadingScreenTest, AnEmptySceneNameIsReported) {
  std::string error;
  ASSERT_TRUE(world.Load(R"({"name": "Startup", "objects": [{"name": "Screen", "components": [
      {"type": "LoadingScreen"}]}]})",
                         &error))
      << error;
  world.Frames(10);
  EXPECT_TRUE(world.Logged("LoadingScreen on /Screen: sceneToLoad is empty"));
  EXPECT_EQ(Scene(), "Startup");
}

}  // namespace
}  // namespace shelltest
