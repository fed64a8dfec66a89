// The windowed front end end to end on a private Xvfb server: it opens a window on a small room
// scene, renders frames, and takes input through the same path as a person (SDL events): a
// click reaches a button's listeners between frames, keys press the HUD buttons and walk the
// player into a wall that stops it, focus loss pauses the application; the outline shows as a
// rim; a full-screen ad blocks the game and closes by its button (rewarded ads pay only when
// watched to the end). Screenshots go to build/artifacts/render and must be window-sized and
// not blank.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/audio/SoundSynth.h"
#include "platform/engine/Application.h"
#include "platform/engine/Network.h"
#include "platform/engine/Renderers.h"
#include "platform/render/AdOverlay.h"
#include "platform/render/FirstPersonController.h"
#include "platform/render/WindowedFrontEnd.h"
#include "platform/services/AdStage.h"
#include "tests/platform/render/XvfbDisplay.h"
#include "tests/support/TestWorld.h"

namespace {

namespace fs = std::filesystem;

testsupport::XvfbDisplay* gDisplay = nullptr;
std::string gSkipReason;

struct Png {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* At(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
};

Png LoadPng(const std::string& path) {
  Png png;
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &channels, 3);
  if (data) {
    png.rgb.assign(data, data + static_cast<size_t>(png.width) * png.height * 3);
    stbi_image_free(data);
  }
  return png;
}

double LumaVariance(const Png& png) {
  double sum = 0, sq = 0;
  size_t n = static_cast<size_t>(png.width) * png.height;
  for (size_t i = 0; i < n; ++i) {
    double l = 0.3 * png.rgb[i * 3] + 0.59 * png.rgb[i * 3 + 1] + 0.11 * png.rgb[i * 3 + 2];
    sum += l;
    sq += l * l;
  }
  double mean = sum / n;
  return sq / n - mean * mean;
}

bool Magenta(const unsigned char* p) { return p[0] > 150 && p[1] < 110 && p[2] > 140; }

// Records what the ad stage asks of the network that owns the shown ad.
// The largest difference of one 16x16 block's mean colour channel between two pictures of the
// same size (0..255), and the sum of every pixel's channel differences.
double WorstBlockMeanDifference(const Png& a, const Png& b, double* pixelDiff = nullptr) {
  double worst = 0, diff = 0;
  for (int by = 0; by + 16 <= a.height; by += 16)
    for (int bx = 0; bx + 16 <= a.width; bx += 16)
      for (int ch = 0; ch < 3; ++ch) {
        double sa = 0, sb = 0;
        for (int y = by; y < by + 16; ++y)
          for (int x = bx; x < bx + 16; ++x) {
            sa += a.At(x, y)[ch];
            sb += b.At(x, y)[ch];
            diff += std::abs(a.At(x, y)[ch] - b.At(x, y)[ch]);
          }
        worst = std::max(worst, std::abs(sa - sb) / 256);
      }
  if (pixelDiff) *pixelDiff = diff;
  return worst;
}

class FakeOwner : public services::FullScreenOwner {
 public:
  explicit FakeOwner(services::AdStage& stage) : stage_(stage) {}
  void StageClose(uint64_t id) override {
    ++closes;
    stage_.RemoveFullScreen(id);
  }
  void StageGrantReward(uint64_t id) override {
    ++rewards;
    stage_.MarkRewardGranted(id);
  }
  void StageFailToDisplay(uint64_t id, const std::string&) override { stage_.RemoveFullScreen(id); }
  void StageEmitPaid(uint64_t, double) override {}
  int closes = 0, rewards = 0;

 private:
  services::AdStage& stage_;
};

class WindowedFrontEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gDisplay = new testsupport::XvfbDisplay;
    if (!gDisplay->Start(1280, 720, &gSkipReason)) return;
    setenv("DISPLAY", gDisplay->Name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("WAYLAND_DISPLAY");
    render::RegisterRenderComponents();
    fs::create_directories(NH_ARTIFACT_DIR);
  }
  static void TearDownTestSuite() {
    delete gDisplay;
    gDisplay = nullptr;
  }

  void SetUp() override {
    if (!gSkipReason.empty()) GTEST_SKIP() << gSkipReason;
    render::FirstPersonController::ResetStatics();
    std::string error;
    ASSERT_TRUE(world.LoadFile(
        std::string(NH_SOURCE_DIR) + "/tests/platform/render/fixtures/room.json", &error))
        << error;
    audio::AddGameClips(world.engine().Audio());
  }
  void TearDown() override {
    if (frontEnd) frontEnd->Close();
    render::FirstPersonController::ResetStatics();
  }

  void Open(render::WindowOptions options = {}) {
    options.maxFrameRate = 0;  // as fast as the software renderer goes
    options.adStage = &stage;
    frontEnd = std::make_unique<render::WindowedFrontEnd>(world.engine(), options);
    std::string error;
    ASSERT_TRUE(frontEnd->Open(&error)) << error;
    Frames(2);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(frontEnd->Step());
  }
  void RealSeconds(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(frontEnd->Step());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Png Screenshot(const std::string& name) {
    std::string path = std::string(NH_ARTIFACT_DIR) + "/" + name;
    fs::remove(path);
    frontEnd->SaveScreenshot(path);
    Frames(1);
    EXPECT_TRUE(fs::exists(path)) << path;
    return LoadPng(path);
  }
  void ClickCentreOf(const std::string& name) {
    engine::SceneObject* o = world.FindAny(name);
    ASSERT_NE(o, nullptr) << name;
    float x = 0, y = 0;
    ASSERT_TRUE(frontEnd->ScreenCentreOf(*o, x, y)) << name << " is not laid out";
    frontEnd->InjectClick(x, y);
  }
  bool Active(const std::string& name) { return world.Find(name) != nullptr; }

  testsupport::TestWorld world;
  services::AdStage stage;
  std::unique_ptr<render::WindowedFrontEnd> frontEnd;
};

TEST_F(WindowedFrontEndTest, RendersTheSceneAndWritesWindowSizedScreenshotsThatAreNotBlank) {
  Open();
  EXPECT_EQ(frontEnd->Width(), 1280);
  EXPECT_EQ(frontEnd->Height(), 720);
  EXPECT_FALSE(frontEnd->Stats().glRenderer.empty());
  EXPECT_EQ(frontEnd->Stats().audioDriver, "dummy");
  EXPECT_EQ(frontEnd->Stats().meshes, 6u);
  EXPECT_EQ(frontEnd->Stats().outlines, 1u);
  Png png = Screenshot("room.png");
  ASSERT_EQ(png.width, 1280);
  ASSERT_EQ(png.height, 720);
  EXPECT_GT(LumaVariance(png), 100.0);
  // The sky (camera background) at the top, the green floor low in the middle of the view.
  const unsigned char* sky = png.At(1270, 150);
  EXPECT_GT(sky[2], sky[0]);
  const unsigned char* floor = png.At(200, 560);
  EXPECT_GT(floor[1], floor[2]);
}

TEST(SceneScale, CapsTheScenesPixelsPerPointOnDenseScreensOnly) {
  struct Case {
    int drawable, points;
    double cap;
    float scale;
  } cases[] = {
      {1071, 412, 1.5, 1.5f * 412 / 1071},  // a phone at 2.6 pixels per point
      {2560, 1280, 1.5, 0.75f},             // a 2x desktop screen
      {1280, 1280, 1.5, 1},                 // one pixel per point: untouched
      {600, 412, 1.5, 1},                   // under the cap
      {1071, 412, 0, 1},                    // no cap
      {1071, 0, 1.5, 1},                    // sizes not known yet
      {0, 412, 1.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.drawable) + "/" + std::to_string(c.points));
    EXPECT_NEAR(render::SceneScale(c.drawable, c.points, c.cap), c.scale, 1e-4);
  }
}

TEST_F(WindowedFrontEndTest, ASceneDrawnAtALowerResolutionLooksTheSameScaledUp) {
  // One pixel per point under Xvfb: a cap of half a pixel per point draws the scene at half
  // of each side, then scaled up under the full-resolution UI.
  Open();
  Png full = Screenshot("room-full.png");
  frontEnd->Close();
  render::WindowOptions half;
  half.sceneMaxPixelRatio = 0.5;
  Open(half);
  Png scaled = Screenshot("room-half.png");
  ASSERT_EQ(scaled.width, full.width);
  ASSERT_EQ(scaled.height, full.height);
  EXPECT_GT(LumaVariance(scaled), 100.0);
  // Each 16x16 block's mean colour matches (a flipped, shifted or darkened copy would not);
  // the pixels themselves differ somewhat (the scaled-up scene is softer).
  double pixelDiff = 0;
  EXPECT_LT(WorstBlockMeanDifference(full, scaled, &pixelDiff), 40.0);
  EXPECT_GT(pixelDiff, 0.0);
}

TEST_F(WindowedFrontEndTest, ADeferredSceneRendererDrawsTheFirstFrameThatShowsTheSceneAlike) {
  // The browser's start-up: no scene renderer when the window opens; the room (no full-screen
  // panel) shows the 3D view, so the very first frame makes it and draws the meshes.
  render::WindowOptions deferred;
  deferred.deferSceneRenderer = true;
  deferred.maxFrameRate = 0;
  deferred.adStage = &stage;
  frontEnd = std::make_unique<render::WindowedFrontEnd>(world.engine(), deferred);
  std::string error;
  ASSERT_TRUE(frontEnd->Open(&error)) << error;
  EXPECT_EQ(frontEnd->Stats().meshes, 0u);
  Frames(1);
  EXPECT_EQ(frontEnd->Stats().meshes, 6u);
  EXPECT_EQ(frontEnd->Stats().outlines, 1u);
  Png late = Screenshot("room-deferred.png");
  frontEnd->Close();
  Open();
  Png eager = Screenshot("room-eager.png");
  ASSERT_EQ(late.width, eager.width);
  ASSERT_EQ(late.height, eager.height);
  // The same picture block by block (a flipped, shifted or darkened copy would not match; the
  // sky's clouds drift between the two, as in the scaled-up test above).
  EXPECT_LT(WorstBlockMeanDifference(eager, late), 40.0);
}

TEST(FrontEndGlyphs, EveryTextOfTheGamesDataIsInTheRasterisedRange) {
  // The front end rasterises printable ASCII only (a '?' stands for any other character): a
  // text in the scenes, settings or configuration outside it would show wrongly.
  const fs::path data = fs::path(NH_SOURCE_DIR) / "data";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      const bool printable = (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r' || c == '\t';
      ASSERT_TRUE(printable) << entry.path() << " byte " << i << ": 0x" << std::hex << int(c);
      // A JSON \u escape names a character outside the range as well (or a control one).
      ASSERT_FALSE(c == '\\' && i + 1 < text.size() && text[i + 1] == 'u')
          << entry.path() << " byte " << i << ": a \\u escape";
      if (c == '\\') ++i;  // an escaped backslash is not the start of an escape
    }
  }
  EXPECT_GE(files, 4);  // the scenes, settings and configuration were read
}

TEST_F(WindowedFrontEndTest, ResizedWindowRendersAndLaysOutAtItsNewSize) {
  Open();
  frontEnd->Resize(800, 600);
  for (int i = 0; i < 50 && frontEnd->Width() != 800; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Frames(1);
  }
  ASSERT_EQ(frontEnd->Width(), 800);
  ASSERT_EQ(frontEnd->Height(), 600);
  Png png = Screenshot("room-800x600.png");
  ASSERT_EQ(png.width, 800);
  ASSERT_EQ(png.height, 600);
  EXPECT_GT(LumaVariance(png), 100.0);
  // The UI follows: the button is laid out inside the smaller window and a click reaches it.
  engine::SceneObject* button = world.FindAny("CountButton");
  ASSERT_NE(button, nullptr);
  float x = 0, y = 0;
  ASSERT_TRUE(frontEnd->ScreenCentreOf(*button, x, y));
  EXPECT_LT(x, 800.0f);
  EXPECT_LT(y, 600.0f);
  ClickCentreOf("CountButton");
  Frames(1);
  EXPECT_TRUE(Active("Clicked"));
}

TEST_F(WindowedFrontEndTest, F11TogglesFullScreenAndBack) {
  // The private display has no window manager to make the window cover the screen, so this
  // checks the window's own state, not its size.
  Open();
  EXPECT_FALSE(frontEnd->IsFullscreen());
  ASSERT_TRUE(frontEnd->InjectKey("F11"));
  Frames(2);
  EXPECT_TRUE(frontEnd->IsFullscreen());
  ASSERT_TRUE(frontEnd->InjectKey("F11"));
  Frames(2);
  EXPECT_FALSE(frontEnd->IsFullscreen());
  Frames(2);  // still rendering
}

TEST_F(WindowedFrontEndTest, ScheduledScreenshotIsTakenOnceItsTimeHasCome) {
  render::WindowOptions options;
  std::string path = std::string(NH_ARTIFACT_DIR) + "/scheduled.png";
  fs::remove(path);
  options.screenshots.push_back({0.2, path});
  Open(options);
  EXPECT_FALSE(fs::exists(path));
  RealSeconds(0.4);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(frontEnd->Stats().screenshotsWritten, std::vector<std::string>{path});
}

TEST_F(WindowedFrontEndTest, ClickReachesTheButtonUnderThePointerBetweenFrames) {
  Open();
  ASSERT_FALSE(Active("Clicked"));
  ClickCentreOf("CountButton");
  Frames(1);
  EXPECT_TRUE(Active("Clicked"));
  EXPECT_FALSE(Active("Picked"));
  EXPECT_FALSE(frontEnd->PointerCaptured());
  Screenshot("room-clicked.png");
}

TEST_F(WindowedFrontEndTest, ClickOnTheViewCapturesThePointerAndEscReleasesIt) {
  Open();
  frontEnd->InjectClick(640, 300);
  Frames(1);
  EXPECT_TRUE(frontEnd->PointerCaptured());
  EXPECT_FALSE(Active("Clicked"));
  frontEnd->InjectKey("Escape");
  Frames(1);
  EXPECT_FALSE(frontEnd->PointerCaptured());
}

TEST_F(WindowedFrontEndTest, KeyboardShortcutsAndDebugKeys) {
  Open();
  frontEnd->InjectKey("E");
  Frames(1);
  EXPECT_TRUE(Active("Picked"));
  frontEnd->InjectKey("F3");
  Frames(1);
  EXPECT_EQ(world.engine().TimeScale(), 0.0f);
  frontEnd->InjectKey("F3");
  Frames(1);
  EXPECT_EQ(world.engine().TimeScale(), 1.0f);
  frontEnd->InjectKey("F2");
  Frames(1);
  EXPECT_EQ(world.engine().GetNetwork().Reachability(), engine::NetworkReachability::NotReachable);
  frontEnd->InjectKey("F2");
  Frames(1);
  EXPECT_FALSE(world.engine().GetNetwork().Override().has_value());
  int calls = 0;
  frontEnd->SetDebugTextProvider([&] {
    ++calls;
    return std::string("mediation debugger: test");
  });
  frontEnd->InjectKey("F1");
  Frames(2);
  EXPECT_TRUE(frontEnd->DebuggerVisible());
  EXPECT_GE(calls, 1);
  Screenshot("debugger.png");
}

TEST_F(WindowedFrontEndTest, WalkingForwardStopsAtTheWall) {
  Open();
  engine::SceneObject* player = world.Find("Player");
  ASSERT_NE(player, nullptr);
  float startZ = player->Position().z;
  frontEnd->InjectKeyEdge("W", true);
  RealSeconds(3.0);  // 3.5 units a second: far enough to reach the wall at z 3.9
  frontEnd->InjectKeyEdge("W", false);
  Frames(1);
  float z = player->Position().z;
  EXPECT_GT(z, startZ + 4.0f);
  EXPECT_LE(z, 3.9f - 0.3f + 0.01f);
  EXPECT_NEAR(player->Position().x, 0.0f, 1e-3f);
}

TEST_F(WindowedFrontEndTest, FocusLossPausesTheApplicationAndRegainResumes) {
  Open();
  frontEnd->InjectFocus(false);
  Frames(1);
  EXPECT_TRUE(world.engine().App().IsPaused());
  frontEnd->InjectFocus(true);
  Frames(1);
  EXPECT_FALSE(world.engine().App().IsPaused());
}

TEST_F(WindowedFrontEndTest, OutlineShowsAsARimInItsColour) {
  Open();
  Png lit = Screenshot("outline-on.png");
  world.Find("Crate")->GetComponent<engine::Outline>()->SetEnabled(false);
  Png off = Screenshot("outline-off.png");
  ASSERT_EQ(lit.rgb.size(), off.rgb.size());
  int rim = 0, stray = 0;
  for (int y = 0; y < lit.height; ++y)
    for (int x = 0; x < lit.width; ++x) {
      rim += Magenta(lit.At(x, y));
      stray += Magenta(off.At(x, y));
    }
  EXPECT_GT(rim, 300);
  EXPECT_EQ(stray, 0);
}

TEST_F(WindowedFrontEndTest, FullScreenAdBlocksTheGameAndClosesByItsButton) {
  Open();
  FakeOwner owner(stage);
  services::StageFullScreen ad;
  ad.network = "max";
  ad.format = services::AdFormat::Interstitial;
  ad.unitId = "test-interstitial";
  uint64_t id = 0;
  ASSERT_TRUE(stage.ShowFullScreen(ad, &owner, id));
  Frames(1);
  ClickCentreOf("CountButton");
  frontEnd->InjectKey("E");
  Frames(1);
  EXPECT_FALSE(Active("Clicked"));
  EXPECT_FALSE(Active("Picked"));
  Png png = Screenshot("interstitial.png");
  EXPECT_GT(LumaVariance(png), 50.0);
  auto l = render::LayoutFullScreenAd(1280, 720, 1);
  frontEnd->InjectClick((l.closeButton.x0 + l.closeButton.x1) / 2,
                        (l.closeButton.y0 + l.closeButton.y1) / 2);
  Frames(1);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.rewards, 0);
  EXPECT_FALSE(stage.FullScreen().has_value());
  ClickCentreOf("CountButton");  // the game takes clicks again
  Frames(1);
  EXPECT_TRUE(Active("Clicked"));
}

TEST_F(WindowedFrontEndTest, RewardedAdPaysOnlyWhenWatchedToTheEnd) {
  Open();
  FakeOwner owner(stage);
  services::StageFullScreen ad;
  ad.network = "admob";
  ad.format = services::AdFormat::Rewarded;
  ad.rewarded = true;
  ad.durationSeconds = 0.3;
  auto l = render::LayoutFullScreenAd(1280, 720, 1);
  float cx = (l.closeButton.x0 + l.closeButton.x1) / 2,
        cy = (l.closeButton.y0 + l.closeButton.y1) / 2;
  uint64_t id = 0;

  ASSERT_TRUE(stage.ShowFullScreen(ad, &owner, id));
  Frames(1);
  frontEnd->InjectClick(cx, cy);  // closed early
  Frames(1);
  EXPECT_EQ(owner.closes, 1);
  EXPECT_EQ(owner.rewards, 0);

  ASSERT_TRUE(stage.ShowFullScreen(ad, &owner, id));
  Frames(1);
  Screenshot("rewarded.png");
  RealSeconds(0.4);
  frontEnd->InjectClick(cx, cy);  // watched to the end
  Frames(1);
  EXPECT_EQ(owner.closes, 2);
  EXPECT_EQ(owner.rewards, 1);
}

TEST_F(WindowedFrontEndTest, BannerIsDrawnAsAStripAtItsPosition) {
  Open();
  services::StageBanner banner;
  banner.network = "admob";
  banner.unitId = "test-banner";
  banner.position = "top_center";
  stage.AddBanner(banner);
  Png png = Screenshot("banner.png");
  // Near the strip's left edge at the top centre: the AdMob strip's green, not the sky's blue.
  const unsigned char* p = png.At(486, 6);
  EXPECT_GT(p[1], p[2]);
  EXPECT_GT(p[1], p[0]);
  const unsigned char* outside = png.At(420, 6);
  EXPECT_GT(outside[2], outside[1]);
}

}  // namespace

namespace {

TEST_F(WindowedFrontEndTest, TouchModeNeverCapturesThePointerAndDrawsItsControls) {
  render::WindowOptions options;
  options.touch = true;
  Open(options);
  frontEnd->InjectClick(900, 400);  // on the look pad
  Frames(1);
  EXPECT_FALSE(frontEnd->PointerCaptured());
  Png png = Screenshot("touch.png");
  // The joystick ring brightens the floor at its centre (170, 550).
  const unsigned char* ring = png.At(170, 550);
  const unsigned char* floor = png.At(400, 550);
  EXPECT_GT(ring[0] + ring[1] + ring[2], floor[0] + floor[1] + floor[2]);
}

}  // namespace

namespace {

using Phase = render::WindowedFrontEnd::TouchPhase;

float YawOf(const engine::SceneObject& eye) {
  float yaw = 0, pitch = 0;
  render::FirstPersonController::YawPitchOf(eye.Forward(), yaw, pitch);
  return yaw;
}

TEST_F(WindowedFrontEndTest, TwoFingersWalkWithTheJoystickAndLookWithThePadAtOnce) {
  render::WindowOptions options;
  options.touch = true;
  Open(options);
  engine::SceneObject* player = world.Find("Player");
  engine::SceneObject* eye = world.Find("Eye");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(eye, nullptr);
  float cx = 0, cy = 0, r = 0;
  frontEnd->TouchJoystick(cx, cy, r);
  float z0 = player->Position().z, yaw0 = YawOf(*eye);

  frontEnd->InjectTouch(Phase::Down, 1, cx, cy - r * 0.9f);  // thumb on the joystick, pushed up
  frontEnd->InjectTouch(Phase::Down, 2, 1000, 400);          // the other on the look pad
  Frames(1);
  for (int i = 1; i <= 10; ++i) {
    frontEnd->InjectTouch(Phase::Move, 2, 1000 + 10.0f * i, 400);  // dragged to the right
    Frames(1);
  }
  float z1 = player->Position().z, yaw1 = YawOf(*eye);
  EXPECT_GT(z1, z0 + 0.05f) << "the joystick walked";
  EXPECT_GT(yaw1, yaw0 + 5) << "the look pad turned the view right";

  // The look finger lifts: the thumb on the joystick still walks, the view stays.
  frontEnd->InjectTouch(Phase::Up, 2, 1100, 400);
  Frames(3);
  EXPECT_GT(player->Position().z, z1);
  EXPECT_NEAR(YawOf(*eye), yaw1, 0.01f);
  EXPECT_FALSE(Active("Picked")) << "a drag on the pad is no tap";

  // The thumb lifts: the walk stops.
  frontEnd->InjectTouch(Phase::Up, 1, cx, cy - r * 0.9f);
  Frames(1);
  engine::Vec3 stopped = player->Position();
  Frames(3);
  EXPECT_NEAR(player->Position().z, stopped.z, 1e-4f);
  EXPECT_FALSE(frontEnd->PointerCaptured());
}

TEST_F(WindowedFrontEndTest, FingerTapsPressButtonsAndAShortTapOnThePropPicksIt) {
  render::WindowOptions options;
  options.touch = true;
  Open(options);
  float x = 0, y = 0;
  ASSERT_TRUE(frontEnd->ScreenCentreOf(*world.FindAny("CountButton"), x, y));
  // A finger on the button while another holds the joystick.
  float cx = 0, cy = 0, r = 0;
  frontEnd->TouchJoystick(cx, cy, r);
  frontEnd->InjectTouch(Phase::Down, 7, cx, cy);
  frontEnd->InjectTouch(Phase::Down, 8, x, y);
  frontEnd->InjectTouch(Phase::Up, 8, x, y);
  frontEnd->InjectTouch(Phase::Up, 7, cx, cy);
  Frames(1);
  EXPECT_TRUE(Active("Clicked"));

  // Held on the crate longer than a tap, over several frames: nothing is picked.
  frontEnd->InjectTouch(Phase::Down, 3, 640, 380);
  Frames(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  frontEnd->InjectTouch(Phase::Up, 3, 640, 380);
  Frames(6);
  EXPECT_FALSE(Active("Picked"));

  // A short tap whose release is handled only after a slow frame (timed by the events' own
  // stamps and the frames between, not by when the frames got to them): the view turns to the
  // crate and the pick button is pressed for it.
  frontEnd->InjectTouch(Phase::Down, 4, 640, 380);
  Frames(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  frontEnd->InjectTouch(Phase::Up, 4, 640, 380);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Frames(6);
  EXPECT_TRUE(Active("Picked"));
}

TEST_F(WindowedFrontEndTest, ATouchPressAndReleaseBetweenTwoFramesStillWalksAndAwayForgetsFingers) {
  render::WindowOptions options;
  options.touch = true;
  Open(options);
  engine::SceneObject* player = world.Find("Player");
  ASSERT_NE(player, nullptr);
  float cx = 0, cy = 0, r = 0;
  frontEnd->TouchJoystick(cx, cy, r);
  float z0 = player->Position().z;
  frontEnd->InjectTouch(Phase::Down, 1, cx, cy - r);
  frontEnd->InjectTouch(Phase::Up, 1, cx, cy - r);
  Frames(1);
  float z1 = player->Position().z;
  EXPECT_GT(z1, z0) << "a quick push on the joystick walks for the frame it fell in";
  Frames(2);
  EXPECT_NEAR(player->Position().z, z1, 1e-4f);

  // A finger still down when the window loses the focus (its release never arrives): once
  // back, the player does not walk on by itself.
  frontEnd->InjectTouch(Phase::Down, 2, cx, cy - r);
  Frames(1);
  frontEnd->InjectFocus(false);
  Frames(1);
  frontEnd->InjectFocus(true);
  Frames(1);
  float z2 = player->Position().z;
  Frames(3);
  EXPECT_NEAR(player->Position().z, z2, 1e-4f);
}

}  // namespace
