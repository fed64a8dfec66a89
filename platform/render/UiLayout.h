// Screen layout of the engine's UI model: every active Canvas tree placed on a window of a given
// size (UIRect anchors against the parent's rectangle, offsets in pixels of the 1280x720
// reference scaled to the window), in drawing order, and the hit test that decides which button
// a click at a window position reaches. No GL here: the front end draws the items and tests use
// the same layout headless.
#pragma once

#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Ui.h"

namespace render {

inline constexpr float kReferenceWidth = 1280;
inline constexpr float kReferenceHeight = 720;

// Window points per millimetre on a 6-inch phone of 412 x 915 points (the size a browser
// reports on such a phone): the density at which UIRect::minButtonMm is met.
inline constexpr float kPhonePointsPerMm = 6.585f;

// A rectangle in window pixels, origin top-left, y down.
struct ScreenRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float Width() const { return x1 - x0; }
  float Height() const { return y1 - y0; }
  bool Contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// One object of a UI tree that has something to draw. The component pointers are valid for the
// frame in which the layout was made only.
struct UiItem {
  engine::SceneObject* object = nullptr;
  ScreenRect rect;
  engine::Image* image = nullptr;
  engine::Button* button = nullptr;
  engine::Text* text = nullptr;
  float scale =
      1;  // reference pixels to window pixels for this item (see UIRect::minButtonMm, minScale)
};

struct UiLayout {
  float scale = 1;            // reference pixels to window pixels
  std::vector<UiItem> items;  // back to front
};

// Scale of the reference resolution on a window: the smaller of the two axis ratios, so that a
// layout made for 1280x720 stays on screen at any aspect.
float UiScale(float width, float height);

// Which of a UIRect's placements applies: `Portrait` on a window taller than wide,
// `Landscape` on a wide one whose layout is drawn larger than the window's scale (a phone held
// sideways); each falls back to the first placement on a rectangle that does not have it.
enum class Placement { Wide, Portrait, Landscape };

// Window points kept free at each side of a parent when a fixed-width rectangle is narrowed to
// fit in it (see LayoutUi).
inline constexpr float kFitMargin = 10;

ScreenRect PlaceRect(const engine::UIRect& r, const ScreenRect& parent, float scale,
                     Placement placement = Placement::Wide);

// The on-screen joystick of the touch controls, drawn by the windowed front end during play in
// the bottom-left corner: centre and radius in window points. 90 reference pixels of radius at
// the window's scale but never less than kJoystickMinRadiusMm on a phone, its centre 1.7 radii
// (at least 170 reference pixels) in from the left and bottom edges. The HUD keeps clear of
// Bounds().
inline constexpr float kJoystickMinRadiusMm = 10;  // a thumb's reach, whatever the UI scale
struct JoystickCircle {
  float cx = 0, cy = 0, r = 0;
  ScreenRect Bounds() const { return {cx - r, cy - r, cx + r, cy + r}; }
};
JoystickCircle TouchJoystickCircle(float width, float height);

// The smallest button height, in reference pixels, among the fixed-height buttons in the tree
// under `o` (inactive ones included); 0 when there is none.
float SmallestButtonHeight(const engine::SceneObject& o);

// Lays out every active canvas (higher sortOrder on top; equal orders in creation order);
// children follow their parent, ordered by UIRect::order among siblings. In a tree laid out at
// a larger scale than the window's (UIRect::minButtonMm or minScale on a small screen), a
// fixed-width rectangle wider than its parent less kFitMargin at each side is narrowed to that
// width about its centre, and one that sticks out at a side is moved inside: its children follow
// it.
UiLayout LayoutUi(const engine::Engine& engine, float width, float height);

// Whether an opaque plain panel (an Image of full alpha, not a progress bar) covers the whole
// `width` x `height` window: the 3D view behind it cannot be seen, so it need not be drawn.
bool CoversWindow(const UiLayout& layout, float width, float height);

// What a click at (x, y) reaches: the topmost button or visible panel under the point. Returns
// the button that takes the click (on the hit object or its nearest ancestor), or none when
// nothing or a plain panel is there. `blocked` says whether UI covered the point at all.
engine::Button* ButtonAt(const UiLayout& layout, float x, float y, bool* blocked = nullptr);

}  // namespace render
