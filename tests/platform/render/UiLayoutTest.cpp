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

}  // namespace
