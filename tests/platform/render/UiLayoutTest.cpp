// UI layout and hit testing without a display: anchors and reference-pixel offsets place
// rectangles at any window size, children follow their parents in sibling order, canvases stack
// by sortOrder, and a click reaches the topmost button (through its child graphics) while
// visible panels block what lies beneath them.
#include <gtest/gtest.h>

#include "platform/render/UiLayout.h"

namespace {

using engine::Vec2;

class UiLayoutTest : public ::testing::Test {
 protected:
  engine::SceneObject* Canvas(int sortOrder = 0) {
    auto* o = world.CreateObject("Canvas");
    o->AddComponent<engine::Canvas>()->sortOrder = sortOrder;
    return o;
  }
  engine::SceneObject* Rect(engine::SceneObject* parent, Vec2 aMin, Vec2 aMax, Vec2 oMin, Vec2 oMax,
                            int order = 0) {
    auto* o = world.CreateObject("Rect", parent);
    auto* r = o->AddComponent<engine::UIRect>();
    r->anchorMin = aMin;
    r->anchorMax = aMax;
    r->offsetMin = oMin;
    r->offsetMax = oMax;
    r->order = order;
    return o;
  }
  static const render::UiItem* ItemOf(const render::UiLayout& l, const engine::SceneObject* o) {
    for (const auto& i : l.items)
      if (i.object == o) return &i;
    return nullptr;
  }
  engine::Engine world;
};

struct PlaceCase {
  const char* what;
  float width, height;
  Vec2 aMin, aMax, oMin, oMax;
  render::ScreenRect expected;
};

TEST_F(UiLayoutTest, AnchorsAndOffsetsPlaceRectanglesAtAnyWindowSize) {
  const PlaceCase cases[] = {
      {"centred box, reference size",
       1280,
       720,
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {-50, -20},
       {50, 20},
       {590, 340, 690, 380}},
      {"centred box, double size",
       2560,
       1440,
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {-50, -20},
       {50, 20},
       {1180, 680, 1380, 760}},
      {"bottom-right corner",
       1280,
       720,
       {1, 0},
       {1, 0},
       {-260, 40},
       {-40, 120},
       {1020, 600, 1240, 680}},
      {"stretched top strip", 1280, 720, {0, 1}, {1, 1}, {20, -70}, {-20, -10}, {20, 10, 1260, 70}},
      {"full screen on a tall window",
       1280,
       1024,
       {0, 0},
       {1, 1},
       {0, 0},
       {0, 0},
       {0, 0, 1280, 1024}},
      {"tall window scales by width",
       1280,
       1440,
       {0.5f, 0},
       {0.5f, 0},
       {-100, 30},
       {100, 100},
       {540, 1340, 740, 1410}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::UIRect r;
    r.anchorMin = c.aMin;
    r.anchorMax = c.aMax;
    r.offsetMin = c.oMin;
    r.offsetMax = c.oMax;
    render::ScreenRect got =
        render::PlaceRect(r, {0, 0, c.width, c.height}, render::UiScale(c.width, c.height));
    EXPECT_FLOAT_EQ(got.x0, c.expected.x0);
    EXPECT_FLOAT_EQ(got.y0, c.expected.y0);
    EXPECT_FLOAT_EQ(got.x1, c.expected.x1);
    EXPECT_FLOAT_EQ(got.y1, c.expected.y1);
  }
}

TEST_F(UiLayoutTest, APortraitPlacementTakesOverOnTallWindowsOnlyAndItsChildrenFollow) {
  // A top strip that moves down on a tall window; its child keeps its own anchors inside it.
  auto* canvas = Canvas();
  auto* panel = Rect(canvas, {0.5f, 1}, {0.5f, 1}, {-200, -250}, {200, -20});
  panel->AddComponent<engine::Image>();
  auto* r = panel->GetComponent<engine::UIRect>();
  r->portrait = true;
  r->portraitAnchorMin = r->portraitAnchorMax = {0.5f, 1};
  r->portraitOffsetMin = {-200, -350};
  r->portraitOffsetMax = {200, -120};
  auto* child = Rect(panel, {0, 0}, {1, 0}, {10, 10}, {-10, 50});
  child->AddComponent<engine::Text>();
  auto* plain = Rect(canvas, {0.5f, 1}, {0.5f, 1}, {-50, -60}, {50, -10});
  plain->AddComponent<engine::Image>();
  struct Case {
    float width, height;
    render::ScreenRect panel, plain;
  };
  const float s = 412.0f / 1280;  // the portrait window's scale, set by its width
  const Case cases[] = {
      {1280, 720, {440, 20, 840, 250}, {590, 10, 690, 60}},
      {640, 360, {220, 10, 420, 125}, {295, 5, 345, 30}},
      {412,
       915,
       {206 - 200 * s, 120 * s, 206 + 200 * s, 350 * s},
       {206 - 50 * s, 10 * s, 206 + 50 * s, 60 * s}},
      // Square is not tall: the first placement.
      {720,
       720,
       {360 - 200 * 0.5625f, 20 * 0.5625f, 360 + 200 * 0.5625f, 250 * 0.5625f},
       {360 - 50 * 0.5625f, 10 * 0.5625f, 360 + 50 * 0.5625f, 60 * 0.5625f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.width)) + "x" +
                 std::to_string(static_cast<int>(c.height)));
    render::UiLayout l = render::LayoutUi(world, c.width, c.height);
    const render::UiItem* p = ItemOf(l, panel);
    const render::UiItem* k = ItemOf(l, child);
    const render::UiItem* q = ItemOf(l, plain);
    ASSERT_TRUE(p && k && q);
    EXPECT_NEAR(p->rect.x0, c.panel.x0, 1e-3f);
    EXPECT_NEAR(p->rect.y0, c.panel.y0, 1e-3f);
    EXPECT_NEAR(p->rect.x1, c.panel.x1, 1e-3f);
    EXPECT_NEAR(p->rect.y1, c.panel.y1, 1e-3f);
    EXPECT_NEAR(q->rect.x0, c.plain.x0, 1e-3f);
    EXPECT_NEAR(q->rect.y0, c.plain.y0, 1e-3f);
    EXPECT_NEAR(q->rect.x1, c.plain.x1, 1e-3f);
    EXPECT_NEAR(q->rect.y1, c.plain.y1, 1e-3f);
    // The child sits along the bottom of wherever the panel went.
    float scale = l.scale;
    EXPECT_NEAR(k->rect.x0, p->rect.x0 + 10 * scale, 1e-3f);
    EXPECT_NEAR(k->rect.y1, p->rect.y1 - 10 * scale, 1e-3f);
  }
}

TEST_F(UiLayoutTest, ALandscapePlacementAndFittingTakeOverOnlyWhereTheTouchSizeEnlargesTheLayout) {
  // A HUD whose smallest button (60 reference pixels) must be 9 mm high: on a phone its layout
  // is drawn larger than the window's scale. The 400-wide panel has a landscape placement at
  // the left; the 400-wide plain strip has none.
  auto* canvas = Canvas();
  auto* hud = Rect(canvas, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  hud->GetComponent<engine::UIRect>()->minButtonMm = 9;
  auto* button = Rect(hud, {1, 0}, {1, 0}, {-120, 20}, {-20, 80});
  button->AddComponent<engine::Button>();
  auto* panel = Rect(hud, {0.5f, 1}, {0.5f, 1}, {-200, -250}, {200, -20});
  panel->AddComponent<engine::Image>();
  auto* r = panel->GetComponent<engine::UIRect>();
  r->landscape = true;
  r->landscapeAnchorMin = r->landscapeAnchorMax = {0, 1};
  r->landscapeOffsetMin = {20, -330};
  r->landscapeOffsetMax = {420, -100};
  auto* child = Rect(panel, {0, 0}, {1, 0}, {10, 10}, {-10, 50});
  child->AddComponent<engine::Text>();
  auto* strip = Rect(hud, {0.5f, 0}, {0.5f, 0}, {-200, 100}, {200, 140});
  strip->AddComponent<engine::Image>();
  const float k = 9 * render::kPhonePointsPerMm / 60;  // the enlarged scale
  struct Case {
    float width, height;
    render::ScreenRect panel, strip;
  };
  const Case cases[] = {
      // A desktop window: the first placement at the window's scale, nothing narrowed.
      {1280, 720, {440, 20, 840, 250}, {440, 580, 840, 620}},
      // A phone held sideways: the landscape placement at the enlarged scale.
      {915,
       412,
       {20 * k, 100 * k, 420 * k, 330 * k},
       {457.5f - 200 * k, 412 - 140 * k, 457.5f + 200 * k, 412 - 100 * k}},
      // A narrow phone upright (no portrait placement): both narrowed to the width less the
      // margins, about the centre.
      {320, 640, {10, 20 * k, 310, 250 * k}, {10, 640 - 140 * k, 310, 640 - 100 * k}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.width)) + "x" +
                 std::to_string(static_cast<int>(c.height)));
    render::UiLayout l = render::LayoutUi(world, c.width, c.height);
    const render::UiItem* p = ItemOf(l, panel);
    const render::UiItem* q = ItemOf(l, strip);
    const render::UiItem* in = ItemOf(l, child);
    ASSERT_TRUE(p && q && in);
    for (auto [got, want] : {std::pair{p->rect, c.panel}, std::pair{q->rect, c.strip}}) {
      EXPECT_NEAR(got.x0, want.x0, 1e-3f);
      EXPECT_NEAR(got.y0, want.y0, 1e-3f);
      EXPECT_NEAR(got.x1, want.x1, 1e-3f);
      EXPECT_NEAR(got.y1, want.y1, 1e-3f);
    }
    // The child follows the panel wherever it went, at the panel's scale.
    EXPECT_NEAR(in->rect.x0, p->rect.x0 + 10 * p->scale, 1e-3f);
    EXPECT_NEAR(in->rect.x1, p->rect.x1 - 10 * p->scale, 1e-3f);
    EXPECT_NEAR(in->rect.y1, p->rect.y1 - 10 * p->scale, 1e-3f);
  }
  // A rectangle sticking out at a side moves inside (keeping its width) on the enlarged layout.
  auto* edge = Rect(hud, {0, 0}, {0, 0}, {-30, 200}, {70, 260});
  edge->AddComponent<engine::Image>();
  render::UiLayout l = render::LayoutUi(world, 320, 640);
  const render::UiItem* e = ItemOf(l, edge);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->rect.x0, render::kFitMargin, 1e-3f);
  EXPECT_NEAR(e->rect.Width(), 100 * k, 1e-3f);
}

TEST_F(UiLayoutTest, OnlyAnOpaquePlainPanelOverTheWholeWindowHidesTheView) {
  struct Case {
    const char* what;
    Vec2 aMin, aMax, oMin, oMax;
    float alpha;
    bool filled, button, active, covers;
  };
  const Case cases[] = {
      {"opaque full screen", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 1, false, false, true, true},
      {"translucent", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 0.8f, false, false, true, false},
      {"a progress bar", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 1, true, false, true, false},
      {"a full-screen button", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 1, false, true, true, false},
      {"inactive", {0, 0}, {1, 1}, {0, 0}, {0, 0}, 1, false, false, false, false},
      {"a margin at the top", {0, 0}, {1, 1}, {0, 0}, {0, -20}, 1, false, false, true, false},
      {"a centred panel",
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {-200, -200},
       {200, 200},
       1,
       false,
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Engine e;
    auto* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    auto* o = e.CreateObject("Panel", canvas);
    auto* r = o->AddComponent<engine::UIRect>();
    r->anchorMin = c.aMin;
    r->anchorMax = c.aMax;
    r->offsetMin = c.oMin;
    r->offsetMax = c.oMax;
    auto* img = o->AddComponent<engine::Image>();
    img->color = {0.1f, 0.2f, 0.3f, c.alpha};
    img->filled = c.filled;
    if (c.button) o->AddComponent<engine::Button>();
    o->SetActive(c.active);
    for (auto [w, h] : {std::pair{1280.0f, 720.0f}, std::pair{412.0f, 915.0f}})
      EXPECT_EQ(render::CoversWindow(render::LayoutUi(e, w, h), w, h), c.covers) << w << "x" << h;
  }
}

TEST_F(UiLayoutTest, ChildrenFollowTheirParentInSiblingOrderAndInactiveOnesAreLeftOut) {
  auto* canvas = Canvas();
  auto* panel = Rect(canvas, {0, 0}, {0.5f, 0.5f}, {0, 0}, {0, 0});
  panel->AddComponent<engine::Image>();
  auto* late = Rect(panel, {0, 0}, {1, 1}, {10, 10}, {-10, -10}, 5);
  late->AddComponent<engine::Text>();
  auto* early = Rect(panel, {0, 0}, {1, 1}, {0, 0}, {0, 0}, 1);
  early->AddComponent<engine::Image>();
  auto* hidden = Rect(panel, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  hidden->AddComponent<engine::Image>();
  hidden->SetActive(false);

  auto layout = render::LayoutUi(world, 1280, 720);
  ASSERT_EQ(layout.items.size(), 3u);
  EXPECT_EQ(layout.items[0].object, panel);
  EXPECT_EQ(layout.items[1].object, early);
  EXPECT_EQ(layout.items[2].object, late);
  const auto* inner = ItemOf(layout, late);
  EXPECT_FLOAT_EQ(inner->rect.x0, 10);
  EXPECT_FLOAT_EQ(inner->rect.y0, 370);  // the panel covers the bottom-left quarter
  EXPECT_FLOAT_EQ(inner->rect.x1, 630);
  EXPECT_FLOAT_EQ(inner->rect.y1, 710);
}

TEST_F(UiLayoutTest, ClickReachesTheTopmostButtonAndPanelsBlockWhatIsBeneath) {
  auto* hud = Canvas(0);
  auto* button = Rect(hud, {0.5f, 0.5f}, {0.5f, 0.5f}, {-100, -50}, {100, 50});
  auto* b = button->AddComponent<engine::Button>();
  auto* icon = Rect(button, {0, 0}, {1, 1}, {10, 10}, {-10, -10});
  icon->AddComponent<engine::Image>()->color = {1, 1, 1, 1};
  auto* label = Rect(button, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  label->AddComponent<engine::Text>();
  auto* glass = Rect(hud, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  glass->AddComponent<engine::Image>()->color = {0, 0, 0, 0};  // invisible: does not block

  bool blocked = false;
  EXPECT_EQ(render::ButtonAt(render::LayoutUi(world, 1280, 720), 640, 360, &blocked),
            b);  // via the icon
  EXPECT_TRUE(blocked);
  EXPECT_EQ(render::ButtonAt(render::LayoutUi(world, 1280, 720), 545, 315, &blocked),
            b);  // button's rim
  EXPECT_EQ(render::ButtonAt(render::LayoutUi(world, 1280, 720), 100, 100, &blocked), nullptr);
  EXPECT_FALSE(blocked);

  b->interactable = false;
  EXPECT_EQ(render::ButtonAt(render::LayoutUi(world, 1280, 720), 640, 360, &blocked), nullptr);
  EXPECT_TRUE(blocked);
  b->interactable = true;

  // A pause panel on a canvas drawn above takes the click.
  auto* pause = Canvas(10);
  auto* panel = Rect(pause, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  panel->AddComponent<engine::Image>()->color = {0, 0, 0, 0.6f};
  EXPECT_EQ(render::ButtonAt(render::LayoutUi(world, 1280, 720), 640, 360, &blocked), nullptr);
  EXPECT_TRUE(blocked);
  pause->SetActive(false);
  EXPECT_EQ(render::ButtonAt(render::LayoutUi(world, 1280, 720), 640, 360, &blocked), b);
}

TEST_F(UiLayoutTest, AMinimumScaleFloorsTheSubtreesScaleOnlyWhereTheWindowsIsSmaller) {
  // A panel of 400 x 100 reference pixels with a child strip, under a floor of 0.5: on a small
  // window both are drawn at half the reference size (the child following), on a large one at
  // the window's own scale; a sibling without the floor keeps the window's scale throughout.
  auto* canvas = Canvas();
  auto* panel = Rect(canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {-200, -50}, {200, 50});
  panel->AddComponent<engine::Image>();
  panel->GetComponent<engine::UIRect>()->minScale = 0.5f;
  auto* child = Rect(panel, {0, 0}, {1, 0}, {10, 10}, {-10, 30});
  child->AddComponent<engine::Text>();
  auto* plain = Rect(canvas, {0, 0}, {0, 0}, {0, 0}, {100, 40});
  plain->AddComponent<engine::Image>();
  struct Case {
    float w, h, scale;
  };
  for (Case c :
       {Case{412, 915, 0.5f}, Case{640, 360, 0.5f}, Case{1280, 720, 1}, Case{2560, 1440, 2}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.w)) + "x" +
                 std::to_string(static_cast<int>(c.h)));
    render::UiLayout l = render::LayoutUi(world, c.w, c.h);
    const render::UiItem* p = ItemOf(l, panel);
    const render::UiItem* k = ItemOf(l, child);
    const render::UiItem* q = ItemOf(l, plain);
    ASSERT_TRUE(p && k && q);
    EXPECT_FLOAT_EQ(p->scale, c.scale);
    EXPECT_FLOAT_EQ(k->scale, c.scale);
    EXPECT_FLOAT_EQ(q->scale, l.scale);
    EXPECT_NEAR(p->rect.Width(), std::min(400 * c.scale, c.w - 2 * render::kFitMargin), 1e-3f);
    EXPECT_NEAR(p->rect.Height(), 100 * c.scale, 1e-3f);
    EXPECT_NEAR(k->rect.Height(), 20 * c.scale, 1e-3f);
    EXPECT_NEAR(q->rect.Width(), 100 * l.scale, 1e-3f);
  }
}

TEST(TouchJoystickCircle, KeepsAThumbsReachInTheBottomLeftCornerAtEveryWindowSize) {
  // The window's scale sets it where that is large enough; on a phone the thumb's minimum
  // (10 mm of radius) does, and its centre stays 1.7 radii in from both edges.
  const float thumb = render::kJoystickMinRadiusMm * render::kPhonePointsPerMm;
  struct Case {
    float w, h;
    float cx, cy, r;
  };
  const Case cases[] = {
      {1280, 720, 170, 550, 90},
      {3840, 2160, 510, 1650, 270},
      {412, 915, 1.7f * thumb, 915 - 1.7f * thumb, thumb},
      {915, 412, 1.7f * thumb, 412 - 1.7f * thumb, thumb},
      {320, 568, 1.7f * thumb, 568 - 1.7f * thumb, thumb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.w)) + "x" +
                 std::to_string(static_cast<int>(c.h)));
    render::JoystickCircle j = render::TouchJoystickCircle(c.w, c.h);
    EXPECT_NEAR(j.cx, c.cx, 1e-3f);
    EXPECT_NEAR(j.cy, c.cy, 1e-3f);
    EXPECT_NEAR(j.r, c.r, 1e-3f);
    render::ScreenRect b = j.Bounds();
    EXPECT_NEAR(b.Width(), 2 * c.r, 1e-3f);
    EXPECT_GT(b.x0, 0);
    EXPECT_LT(b.y1, c.h);
  }
}

}  // namespace
