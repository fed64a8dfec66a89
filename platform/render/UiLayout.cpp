/*
 * Places the active canvas trees on a window as one flat list of rectangles, back to front, and
 * answers questions about that list. LayoutUi picks the outermost canvases, sorts them and gives
 * each to Walk, which places an object with PlaceRect, appends it if it has something to draw, and
 * hands its rectangle and scale down to its children. CoversWindow and ButtonAt then read the
 * finished list, and ButtonAt depends on its order. No state is kept between calls.
 */
#include "platform/render/UiLayout.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {

// An image at this alpha or below lets clicks through even when blocksInput is set.
constexpr float kVisibleAlpha = 0.02f;
constexpr float kJoystickRadius = 90;  // reference pixels
constexpr float kJoystickInset = 170;  // reference pixels, the least from the corner's edges
constexpr float kJoystickInsetRadii = 1.7f;

int OrderOf(const engine::SceneObject* o) {
  auto* r = o->GetComponent<engine::UIRect>();
  return r ? r->order : 0;
}

// A fixed-width rectangle made to fit across its parent (see LayoutUi).
void FitAcross(ScreenRect& rect, const ScreenRect& parent) {
  // Narrowing comes before shifting, so one shift is enough: in a parent from 0 to 400, a
  // rectangle from -50 to 430 shrinks to 0..380 about its centre 190 and then moves to 10..390.
  float room = parent.Width() - 2 * kFitMargin;
  if (room <= 0) return;
  if (rect.Width() > room) {
    float c = (rect.x0 + rect.x1) / 2;
    rect.x0 = c - room / 2;
    rect.x1 = c + room / 2;
  }
  float shift = 0;
  if (rect.x0 < parent.x0 + kFitMargin)
    shift = parent.x0 + kFitMargin - rect.x0;
  else if (rect.x1 > parent.x1 - kFitMargin)
    shift = parent.x1 - kFitMargin - rect.x1;
  rect.x0 += shift;
  rect.x1 += shift;
}

void Walk(engine::SceneObject* o, const ScreenRect& parent, float scale, float windowScale,
          bool tall, UiLayout& out) {
  if (!o->ActiveInHierarchy() || o->IsDestroying()) return;
  ScreenRect rect = parent;
  auto* r = o->GetComponent<engine::UIRect>();
  // The scale can rise here but not fall: with minButtonMm 8 and a smallest button 60 high, 8 *
  // 6.585 / 60 gives 0.88, which replaces a window scale of 0.5 from here down the tree.
  if (r && r->minButtonMm > 0)
    if (float h = SmallestButtonHeight(*o); h > 0)
      scale = std::max(scale, r->minButtonMm * kPhonePointsPerMm / h);
  if (r && r->minScale > 0) scale = std::max(scale, r->minScale);
  bool enlarged = scale > windowScale * 1.001f;
  // An object with a Canvas keeps its parent's rectangle, though its UIRect may have raised the
  // scale above.
  if (r && !o->GetComponent<engine::Canvas>()) {
    Placement placement =
        tall ? Placement::Portrait : (enlarged ? Placement::Landscape : Placement::Wide);
    rect = PlaceRect(*r, parent, scale, placement);
    if (enlarged && r->anchorMin.x == r->anchorMax.x && rect.Width() > 2 * kFitMargin)
      FitAcross(rect, parent);
  }
  UiItem item;
  item.object = o;
  item.rect = rect;
  item.image = o->GetComponent<engine::Image>();
  item.button = o->GetComponent<engine::Button>();
  item.text = o->GetComponent<engine::Text>();
  item.scale = scale;
  if (item.image || item.button || item.text) out.items.push_back(item);
  // Sorting a copy leaves the tree alone; the stable sort keeps equal orders in child order.
  std::vector<engine::SceneObject*> children(o->Children().begin(), o->Children().end());
  std::stable_sort(children.begin(), children.end(),
                   [](auto* a, auto* b) { return OrderOf(a) < OrderOf(b); });
  for (engine::SceneObject* c : children) Walk(c, rect, scale, windowScale, tall, out);
}

}  // namespace

float SmallestButtonHeight(const engine::SceneObject& o) {
  float best = 0;
  if (auto* r = o.GetComponent<engine::UIRect>();
      r && o.GetComponent<engine::Button>() && r->anchorMin.y == r->anchorMax.y) {
    float h = std::abs(r->offsetMax.y - r->offsetMin.y);
    if (h > 0) best = h;
  }
  for (const engine::SceneObject* c : o.Children())
    if (float h = SmallestButtonHeight(*c); h > 0 && (best == 0 || h < best)) best = h;
  return best;
}

JoystickCircle TouchJoystickCircle(float width, float height) {
  float s = UiScale(width, height);
  JoystickCircle j;
  // On an 800 x 360 window the scale is 0.5, so the 45 points of radius give way to 65.85 and the
  // inset becomes 1.7 * 65.85, about 112.
  j.r = std::max(kJoystickRadius * s, kJoystickMinRadiusMm * kPhonePointsPerMm);
  float inset = std::max(kJoystickInset * s, kJoystickInsetRadii * j.r);
  j.cx = inset;
  j.cy = height - inset;
  return j;
}

float UiScale(float width, float height) {
  // The floor keeps the scale above zero for callers that divide by it.
  return std::max(0.01f, std::min(width / kReferenceWidth, height / kReferenceHeight));
}

ScreenRect PlaceRect(const engine::UIRect& r, const ScreenRect& p, float scale,
                     Placement placement) {
  const engine::Vec2 *aMin = &r.anchorMin, *aMax = &r.anchorMax, *oMin = &r.offsetMin,
                     *oMax = &r.offsetMax;
  if (placement == Placement::Portrait && r.portrait) {
    aMin = &r.portraitAnchorMin;
    aMax = &r.portraitAnchorMax;
    oMin = &r.portraitOffsetMin;
    oMax = &r.portraitOffsetMax;
  } else if (placement == Placement::Landscape && r.landscape) {
    aMin = &r.landscapeAnchorMin;
    aMax = &r.landscapeAnchorMax;
    oMin = &r.landscapeOffsetMin;
    oMax = &r.landscapeOffsetMax;
  }
  // Anchors are fractions of the parent, offsets scaled pixels: anchors at 0.5 with offsets -100
  // and 100 at scale 2 span 300..700 in a parent 1000 wide.
  float pw = p.Width(), ph = p.Height();
  ScreenRect out;
  out.x0 = p.x0 + aMin->x * pw + oMin->x * scale;
  out.x1 = p.x0 + aMax->x * pw + oMax->x * scale;
  // UI coordinates grow upwards from the bottom edge; window pixels grow downwards.
  out.y1 = p.y1 - aMin->y * ph - oMin->y * scale;
  out.y0 = p.y1 - aMax->y * ph - oMax->y * scale;
  if (out.x1 < out.x0) std::swap(out.x0, out.x1);
  if (out.y1 < out.y0) std::swap(out.y0, out.y1);
  return out;
}

UiLayout LayoutUi(const engine::Engine& engine, float width, float height) {
  UiLayout out;
  out.scale = UiScale(width, height);
  std::vector<engine::Canvas*> canvases;
  engine.FindAll(canvases);
  // A canvas inside another canvas's tree is drawn as part of that tree.
  std::erase_if(canvases, [](engine::Canvas* c) {
    // Looking from the parent upwards keeps a canvas from finding itself.
    auto* parent = c->Object().Parent();
    return parent && parent->GetComponentInParent<engine::Canvas>();
  });
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](auto* a, auto* b) { return a->sortOrder < b->sortOrder; });
  ScreenRect screen{0, 0, width, height};
  for (engine::Canvas* c : canvases)
    Walk(&c->Object(), screen, out.scale, out.scale, height > width, out);
  return out;
}

bool CoversWindow(const UiLayout& layout, float width, float height) {
  for (const UiItem& item : layout.items)
    if (item.image && !item.button && !item.image->filled && item.image->color.a >= 0.999f &&
        item.rect.x0 <= 0.5f && item.rect.y0 <= 0.5f && item.rect.x1 >= width - 0.5f &&
        item.rect.y1 >= height - 0.5f)
      return true;
  return false;
}

engine::Button* ButtonAt(const UiLayout& layout, float x, float y, bool* blocked) {
  const UiItem* top = nullptr;
  for (const UiItem& item : layout.items) {
    bool solid = item.button ||
                 (item.image && item.image->blocksInput && item.image->color.a > kVisibleAlpha);
    // Later items lie in front, so the last match wins.
    if (solid && item.rect.Contains(x, y)) top = &item;
  }
  if (blocked) *blocked = top != nullptr;
  if (!top) return nullptr;
  engine::Button* b =
      top->button ? top->button : top->object->GetComponentInParent<engine::Button>();
  // A disabled button takes no click but has already set `blocked`, so the press does not reach
  // the view behind.
  if (!b || !b->interactable) return nullptr;
  return b;
}

}  // namespace render
