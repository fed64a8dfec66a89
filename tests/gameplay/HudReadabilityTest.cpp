// The committed screens on a phone: every HUD button of the level (panels, ad break and all)
// is at least 9 mm each way on a 6-inch screen and lies on it, every HUD text is at least
// 14 points high and inside the screen, at 412 x 915 (portrait), 915 x 412 (landscape), the
// smaller phones down to 320 x 568 and the desktop window; the HUD's controls, the touch
// joystick, the ad-break panel and the parts of each panel keep clear of each other at each
// of those sizes, and the desktop window keeps its own layout; the menu's and the start-up
// scene's screens read (14 points) and fit at the same sizes; and every text of the level's HUD
// and of the menu's settings screen (both toggle states) stands out from what is behind it by a
// contrast of at least 4.5:1 (button labels are drawn white on the button's colour).
#include <cmath>
#include <iterator>

#include "platform/render/UiLayout.h"
#include "shell/SoundToggle.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;

// Relative luminance and contrast ratio of sRGB colours.
float Channel(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float Luminance(const engine::Color& c) {
  return 0.2126f * Channel(c.r) + 0.7152f * Channel(c.g) + 0.0722f * Channel(c.b);
}
float Contrast(const engine::Color& a, const engine::Color& b) {
  float la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}
engine::Color Over(const engine::Color& top, const engine::Color& under) {
  float a = top.a;
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
          top.b * a + under.b * (1 - a), 1};
}

// The lowest contrast of a text over its backdrop: the nearest button or visible image at or
// above it, a translucent one seen over both black and white (the 3D view can be either).
// 0 when nothing is behind it.
float WorstContrast(const engine::SceneObject& o, const engine::Color& text) {
  for (const engine::SceneObject* p = &o; p; p = p->Parent()) {
    if (auto* b = p->GetComponent<engine::Button>()) {
      engine::Color label = &o == p ? engine::Color{1, 1, 1, 1} : text;
      return std::min(Contrast(label, Over(b->color, {0, 0, 0, 1})),
                      Contrast(label, Over(b->color, {1, 1, 1, 1})));
    }
    if (auto* img = p->GetComponent<engine::Image>(); img && img->color.a >= 0.5f)
      return std::min(Contrast(text, Over(img->color, {0, 0, 0, 1})),
                      Contrast(text, Over(img->color, {1, 1, 1, 1})));
  }
  return 0;
}

void ActivateTree(engine::SceneObject& o) {
  o.SetActive(true);
  for (engine::SceneObject* c : o.Children()) ActivateTree(*c);
}

class HudReadabilityTest : public GameplayTest {
 protected:
  testsupport::TestWorld world;
  bool Load(const char* scene) {
    std::string error;
    bool ok = world.engine().Scenes().LoadNow(scene, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
};

TEST_F(HudReadabilityTest, TheLevelsButtonsAndTextsFitAPhone) {
  ASSERT_TRUE(Load("GamePlay"));
  world.Frames(2);
  ActivateTree(*world.Find("HUD"));  // every panel, the ad break, the hint and the banner
  const float minButton = 9 * render::kPhonePointsPerMm - 0.01f;
  struct Screen {
    float w, h;
    bool phone;
  };
  // Narrow phones too (a 360-point Android, a 320-point small phone), where the 400-wide
  // panels are narrowed to fit.
  for (Screen sc : {Screen{412, 915, true}, Screen{915, 412, true}, Screen{1280, 720, false},
                    Screen{360, 780, true}, Screen{320, 640, true}, Screen{320, 568, true},
                    Screen{844, 390, true}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(sc.w)) + "x" +
                 std::to_string(static_cast<int>(sc.h)));
    render::UiLayout layout = render::LayoutUi(world.engine(), sc.w, sc.h);
    int buttons = 0, texts = 0;
    for (const render::UiItem& item : layout.items) {
      const render::ScreenRect& r = item.rect;
      const std::string& name = item.object->Name();
      if (item.object->GetComponentInParent<UIManager>() == nullptr) continue;  // HUD only
      bool onScreen = r.x0 >= -0.5f && r.y0 >= -0.5f && r.x1 <= sc.w + 0.5f && r.y1 <= sc.h + 0.5f;
      if (item.button) {
        ++buttons;
        EXPECT_TRUE(onScreen) << name;
        if (sc.phone) {
          EXPECT_GE(r.Width(), minButton) << name;
          EXPECT_GE(r.Height(), minButton) << name;
        }
      }
      if (item.text && !item.text->text.empty()) {
        ++texts;
        EXPECT_TRUE(onScreen) << name << " " << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
        EXPECT_GE(item.text->fontSize * item.scale, 14.0f) << name;
      }
    }
    EXPECT_GE(buttons, 10);
    EXPECT_GE(texts, 10);
  }
}

bool Overlap(const render::ScreenRect& a, const render::ScreenRect& b) {
  return a.x0 < b.x1 - 0.5f && b.x0 < a.x1 - 0.5f && a.y0 < b.y1 - 0.5f && b.y0 < a.y1 - 0.5f;
}
bool Inside(const render::ScreenRect& in, const render::ScreenRect& out) {
  return in.x0 >= out.x0 - 0.5f && in.y0 >= out.y0 - 0.5f && in.x1 <= out.x1 + 0.5f &&
         in.y1 <= out.y1 + 0.5f;
}

TEST_F(HudReadabilityTest, TheAdBreakPanelClearsTheHudOnTallAndWideScreens) {
  // The panel comes up during play: it must leave the counter, the pause, pick and throw
  // buttons, the crosshair and the first-run hint uncovered, and hold its own texts and
  // buttons without clipping them or piling them on each other.
  ASSERT_TRUE(Load("GamePlay"));
  world.Frames(2);
  ASSERT_NE(world.FindAny("AdBreakPanel"), nullptr);
  ActivateTree(*world.FindAny("AdBreakPanel"));
  for (const char* shown : {"HintBox", "PickButton", "ThrowButton"}) {
    ASSERT_NE(world.FindAny(shown), nullptr) << shown;
    world.FindAny(shown)->SetActive(true);  // as they are at some point of play
  }
  struct Screen {
    float w, h;
  };
  // Upright and sideways phones (915 x 412 and 844 x 390 held sideways, 360 and 320 points
  // wide upright, 320 x 568 the smallest) and desktop windows.
  for (Screen sc : {Screen{412, 915}, Screen{1280, 720}, Screen{1920, 1080}, Screen{915, 412},
                    Screen{844, 390}, Screen{360, 780}, Screen{320, 640}, Screen{320, 568}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(sc.w)) + "x" +
                 std::to_string(static_cast<int>(sc.h)));
    render::UiLayout layout = render::LayoutUi(world.engine(), sc.w, sc.h);
    auto rectOf = [&](const char* name) -> const render::ScreenRect* {
      for (const render::UiItem& item : layout.items)
        if (item.object->Name() == name) return &item.rect;
      ADD_FAILURE() << name << " not laid out";
      return nullptr;
    };
    const render::ScreenRect* panel = rectOf("AdBreakPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Inside(*panel, {0, 0, sc.w, sc.h}));
    for (const char* hud :
         {"PropCounter", "PauseButton", "PickButton", "ThrowButton", "Crosshair", "HintBox"})
      if (const render::ScreenRect* r = rectOf(hud)) {
        EXPECT_FALSE(Overlap(*panel, *r)) << hud;
      }
    // The touch joystick, drawn by the front end: the panel would hide it and take its touches.
    EXPECT_FALSE(Overlap(*panel, render::TouchJoystickCircle(sc.w, sc.h).Bounds()));
    const char* parts[] = {"AdBreakTitle", "AdBreakCounter", "AdBreakCoins", "AdBreakVideoButton",
                           "AdBreakContinueButton"};
    for (size_t i = 0; i < std::size(parts); ++i) {
      const render::ScreenRect* ra = rectOf(parts[i]);
      if (!ra) continue;
      EXPECT_TRUE(Inside(*ra, *panel)) << parts[i];
      for (size_t j = i + 1; j < std::size(parts); ++j)
        if (const render::ScreenRect* rb = rectOf(parts[j])) {
          EXPECT_FALSE(Overlap(*ra, *rb)) << parts[i] << " and " << parts[j];
        }
    }
  }
}

// Where each HUD control of the level lies on a given screen, the touch joystick included (it
// is drawn by the front end, not a scene object).
struct HudRects {
  render::UiLayout layout;
  render::ScreenRect joystick;
  const render::ScreenRect* Of(const std::string& name) const {
    if (name == "Joystick") return &joystick;
    for (const render::UiItem& item : layout.items)
      if (item.object->Name() == name) return &item.rect;
    ADD_FAILURE() << name << " not laid out";
    return nullptr;
  }
};
HudRects LayOut(const engine::Engine& engine, float w, float h) {
  return {render::LayoutUi(engine, w, h), render::TouchJoystickCircle(w, h).Bounds()};
}

TEST_F(HudReadabilityTest, TheHudControlsKeepClearOfEachOtherOnEveryPhone) {
  // During play every control shows at once: none may cover another, the joystick or the
  // crosshair, at every phone size held either way and on the desktop window. The first-run
  // hint is checked at both ends of its bob (6 reference pixels up and down).
  ASSERT_TRUE(Load("GamePlay"));
  world.Frames(2);
  for (const char* shown : {"HintBox", "PickButton", "ThrowButton"}) {
    ASSERT_NE(world.FindAny(shown), nullptr) << shown;
    world.FindAny(shown)->SetActive(true);
  }
  const std::pair<const char*, const char*> apart[] = {
      {"PropCounter", "PauseButton"}, {"PickButton", "ThrowButton"}, {"PickButton", "Joystick"},
      {"ThrowButton", "Joystick"},    {"PickButton", "Crosshair"},   {"PickButton", "PauseButton"},
      {"HintBox", "PickButton"},      {"HintBox", "ThrowButton"},    {"HintBox", "Joystick"},
      {"HintBox", "Crosshair"},       {"HintBox", "PropCounter"},    {"HintBox", "PauseButton"},
      {"PropCounter", "Joystick"},    {"PauseButton", "Joystick"},   {"Crosshair", "Joystick"},
  };
  struct Screen {
    float w, h;
  };
  for (Screen sc : {Screen{412, 915}, Screen{360, 780}, Screen{320, 640}, Screen{320, 568},
                    Screen{915, 412}, Screen{844, 390}, Screen{1280, 720}}) {
    for (float bob : {-6.0f, 6.0f}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(sc.w)) + "x" +
                   std::to_string(static_cast<int>(sc.h)) + " bob " + std::to_string(bob));
      HudRects rects = LayOut(world.engine(), sc.w, sc.h);
      for (render::UiItem& item : rects.layout.items)
        if (item.object->Name() == "HintBox") {  // UI offsets grow upwards, window pixels down
          item.rect.y0 -= bob * item.scale;
          item.rect.y1 -= bob * item.scale;
        }
      EXPECT_TRUE(Inside(rects.joystick, {0, 0, sc.w, sc.h}));
      for (auto [a, b] : apart) {
        const render::ScreenRect* ra = rects.Of(a);
        const render::ScreenRect* rb = rects.Of(b);
        if (ra && rb) {
          EXPECT_FALSE(Overlap(*ra, *rb)) << a << " and " << b;
        }
      }
    }
  }
}

TEST_F(HudReadabilityTest, TheLevelsPanelsHoldTheirPartsApartOnEveryPhone) {
  // The instruction, pause and level-complete panels and the celebration banner: each part on
  // the screen (and inside its panel where the panel is a box), no two parts on each other.
  ASSERT_TRUE(Load("GamePlay"));
  world.Frames(2);
  struct Panel {
    const char* name;
    bool box;  // a box of its own (not the whole screen)
  };
  for (Panel panel : {Panel{"InstructionPanel", true}, Panel{"PausePanel", false},
                      Panel{"LevelCompletePanel", false}, Panel{"CelebrationBanner", true}}) {
    engine::SceneObject* o = world.FindAny(panel.name);
    ASSERT_NE(o, nullptr) << panel.name;
    ActivateTree(*o);
    struct Screen {
      float w, h;
    };
    for (Screen sc : {Screen{412, 915}, Screen{360, 780}, Screen{320, 640}, Screen{320, 568},
                      Screen{915, 412}, Screen{844, 390}, Screen{1280, 720}}) {
      SCOPED_TRACE(std::string(panel.name) + " " + std::to_string(static_cast<int>(sc.w)) + "x" +
                   std::to_string(static_cast<int>(sc.h)));
      render::UiLayout layout = render::LayoutUi(world.engine(), sc.w, sc.h);
      const render::UiItem* whole = nullptr;
      std::vector<const render::UiItem*> parts;
      for (const render::UiItem& item : layout.items) {
        if (item.object == o) whole = &item;
        if (item.object->Parent() == o) parts.push_back(&item);
      }
      ASSERT_NE(whole, nullptr);
      ASSERT_GE(parts.size(), 2u);
      const render::ScreenRect screen{0, 0, sc.w, sc.h};
      EXPECT_TRUE(Inside(whole->rect, screen));
      for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i]->object->Name();
        EXPECT_TRUE(Inside(parts[i]->rect, panel.box ? whole->rect : screen)) << name;
        for (size_t j = i + 1; j < parts.size(); ++j) {
          EXPECT_FALSE(Overlap(parts[i]->rect, parts[j]->rect))
              << name << " and " << parts[j]->object->Name();
        }
      }
    }
    o->SetActive(false);
  }
}

TEST_F(HudReadabilityTest, TheDesktopWindowKeepsItsOwnLayout) {
  // The phone placements never reach the desktop window: there the HUD stays where it was
  // made for 1280 x 720.
  ASSERT_TRUE(Load("GamePlay"));
  world.Frames(2);
  ActivateTree(*world.FindAny("AdBreakPanel"));
  for (const char* shown : {"HintBox", "PickButton", "ThrowButton"})
    world.FindAny(shown)->SetActive(true);
  struct Case {
    const char* name;
    render::ScreenRect expected;
    float slack = 0.01f;  // the hint bobs by up to 6
  };
  const Case cases[] = {
      {"PropCounter", {20, 20, 300, 78}},           {"PauseButton", {1180, 24, 1256, 100}},
      {"PickButton", {1010, 485, 1230, 570}},       {"ThrowButton", {1010, 585, 1230, 670}},
      {"HintBox", {470, 500, 810, 560}, 6},         {"AdBreakPanel", {440, 20, 840, 250}},
      {"AdBreakVideoButton", {460, 160, 630, 230}}, {"AdBreakCounter", {460, 80, 640, 130}},
  };
  HudRects rects = LayOut(world.engine(), 1280, 720);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const render::ScreenRect* r = rects.Of(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->x0, c.expected.x0, c.slack);
    EXPECT_NEAR(r->y0, c.expected.y0, c.slack);
    EXPECT_NEAR(r->x1, c.expected.x1, c.slack);
    EXPECT_NEAR(r->y1, c.expected.y1, c.slack);
  }
}

// A text, or a button's label (drawn at 26 reference pixels, at most half the button's
// height), at least 14 points high.
void ExpectLegible(const render::UiItem& item) {
  if (item.text && !item.text->text.empty()) {
    EXPECT_GE(item.text->fontSize * item.scale, 14.0f) << item.object->Name();
  }
  if (item.button && !item.button->label.empty()) {
    EXPECT_GE(std::min(26 * item.scale, item.rect.Height() * 0.5f), 14.0f) << item.object->Name();
  }
}

TEST_F(HudReadabilityTest, TheMenuScreensReadAndFitOnEveryPhone) {
  // Every menu screen (the nine selections, settings, the quit panels, loading) on phones held
  // either way and on the desktop window: each part on the screen, no two parts of a screen on
  // each other (a choice's highlight frames its own choice and only one shows at a time), and
  // every text and button label at least 14 points high.
  ASSERT_TRUE(Load("MainMenu"));
  world.Frames(2);
  engine::SceneObject* canvas = world.Find("MenuCanvas");
  ASSERT_NE(canvas, nullptr);
  ActivateTree(*canvas);
  auto highlightOf = [](const std::string& name) {
    size_t at = name.find("Highlight");
    return at == std::string::npos ? std::string()
                                   : name.substr(0, at) + "Item" + name.substr(at + 9);
  };
  struct Screen {
    float w, h;
  };
  for (Screen sc : {Screen{412, 915}, Screen{360, 780}, Screen{320, 640}, Screen{320, 568},
                    Screen{915, 412}, Screen{844, 390}, Screen{1280, 720}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(sc.w)) + "x" +
                 std::to_string(static_cast<int>(sc.h)));
    render::UiLayout layout = render::LayoutUi(world.engine(), sc.w, sc.h);
    int screens = 0;
    for (engine::SceneObject* screen : canvas->Children()) {
      std::vector<const render::UiItem*> parts;
      for (const render::UiItem& item : layout.items)
        if (item.object->Parent() == screen) parts.push_back(&item);
      if (parts.size() < 2) continue;
      ++screens;
      for (size_t i = 0; i < parts.size(); ++i) {
        const render::UiItem& a = *parts[i];
        const std::string& name = a.object->Name();
        EXPECT_TRUE(Inside(a.rect, {0, 0, sc.w, sc.h})) << name;
        ExpectLegible(a);
        for (size_t j = i + 1; j < parts.size(); ++j) {
          const std::string& other = parts[j]->object->Name();
          bool highlights = !highlightOf(name).empty() && !highlightOf(other).empty();
          if (highlights || highlightOf(name) == other || highlightOf(other) == name) continue;
          if (name + "Back" == other || other + "Back" == name) continue;  // a bar over its track
          EXPECT_FALSE(Overlap(a.rect, parts[j]->rect)) << name << " and " << other;
        }
      }
    }
    EXPECT_GE(screens, 13);
  }
}

TEST_F(HudReadabilityTest, TheStartUpScreensReadAndFitOnEveryPhone) {
  // The start-up scene's screens (loading, the consent question, the rewarded countdown and
  // reward panels, no internet, the app-open cover), each shown alone: every part on the
  // screen (inside its panel where the panel is a box), texts and button labels at least 14
  // points high, no two parts on each other (a progress bar lies on its own track; a backdrop
  // the size of the screen is behind everything).
  ASSERT_TRUE(Load("Startup"));
  const char* screens[] = {"StartupCanvas",        "ConsentPanel",    "RewardedInterTimerPanel",
                           "RewardedGrantedPanel", "NoInternetPanel", "AppOpenCover"};
  struct Screen {
    float w, h;
  };
  for (const char* name : screens) {
    for (const char* other : screens)
      if (engine::SceneObject* o = world.FindAny(other)) o->SetActive(false);
    engine::SceneObject* shown = world.FindAny(name);
    ASSERT_NE(shown, nullptr) << name;
    ActivateTree(*shown);
    bool box = std::string(name).rfind("Rewarded", 0) == 0;
    for (Screen sc : {Screen{412, 915}, Screen{360, 780}, Screen{320, 640}, Screen{320, 568},
                      Screen{915, 412}, Screen{844, 390}, Screen{1280, 720}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(static_cast<int>(sc.w)) + "x" +
                   std::to_string(static_cast<int>(sc.h)));
      render::UiLayout layout = render::LayoutUi(world.engine(), sc.w, sc.h);
      const render::ScreenRect screen{0, 0, sc.w, sc.h};
      const render::UiItem* whole = nullptr;
      std::vector<const render::UiItem*> parts;
      for (const render::UiItem& item : layout.items) {
        if (item.object == shown) whole = &item;
        bool backdrop = !item.text && Inside(screen, item.rect);
        if (item.object->Parent() == shown && !backdrop) parts.push_back(&item);
      }
      ASSERT_GE(parts.size(), 1u);
      for (size_t i = 0; i < parts.size(); ++i) {
        const render::UiItem& a = *parts[i];
        const std::string& part = a.object->Name();
        EXPECT_TRUE(Inside(a.rect, box && whole ? whole->rect : screen)) << part;
        ExpectLegible(a);
        for (size_t j = i + 1; j < parts.size(); ++j) {
          const std::string& next = parts[j]->object->Name();
          if (part + "Back" == next || next + "Back" == part) continue;
          EXPECT_FALSE(Overlap(a.rect, parts[j]->rect)) << part << " and " << next;
        }
      }
    }
  }
}

TEST_F(HudReadabilityTest, EveryTextStandsOutFromItsBackdrop) {
  ASSERT_TRUE(Load("GamePlay"));
  world.Frames(2);
  std::vector<engine::Text*> hud;
  world.engine().FindAll(hud, true);
  std::vector<engine::Button*> buttons;
  world.engine().FindAll(buttons, true);
  int checked = 0;
  for (engine::Button* b : buttons) {
    if (b->label.empty()) continue;
    ++checked;
    EXPECT_GE(WorstContrast(b->Object(), {1, 1, 1, 1}), 4.5f) << b->Object().Name();
  }
  for (engine::Text* t : hud) {
    ++checked;
    EXPECT_GE(WorstContrast(t->Object(), t->color), 4.5f) << t->Object().Name();
  }
  EXPECT_GE(checked, 20);

  // The settings screen's toggles, on and off.
  ASSERT_TRUE(Load("MainMenu"));
  world.Frames(2);
  std::vector<SoundToggle*> toggles;
  world.engine().FindAll(toggles, true);
  ASSERT_EQ(toggles.size(), 2u);
  for (int round = 0; round < 2; ++round) {
    for (SoundToggle* t : toggles) {
      SCOPED_TRACE(t->key + (t->IsOn() ? " on" : " off"));
      ASSERT_TRUE(t->button && t->label);
      EXPECT_GE(WorstContrast(t->Object(), {1, 1, 1, 1}), 4.5f);
      EXPECT_GE(WorstContrast(t->label->Object(), t->label->color), 4.5f);
      t->Toggle();
    }
  }
  // The two states differ in colour as well as in words.
  SoundToggle* sound = toggles[0];
  engine::Color on = sound->button->color;
  sound->Toggle();
  EXPECT_NE(on.g, sound->button->color.g);
  EXPECT_NE(sound->label->text.find(sound->IsOn() ? "On" : "Off"), std::string::npos);
  std::vector<engine::Text*> menu;
  world.engine().FindAll(menu, true);
  for (engine::Text* t : menu) {
    if (!t->Object().GetComponentInParent<SoundToggle>() &&
        t->Object().Parent() != toggles[0]->Object().Parent())
      continue;  // the settings screen only
    EXPECT_GE(WorstContrast(t->Object(), t->color), 4.5f) << t->Object().Name();
  }
}

}  // namespace
