// UI model: what the HUD and menus are made of. The windowed front end draws it; headless
// runs keep it as data that tests and scripts read and click.
// - UIRect places an object on screen by anchors: anchorMin/anchorMax are fractions of the
//   parent's rectangle (0,0 bottom-left .. 1,1 top-right); offsetMin/offsetMax are pixels of
//   the reference resolution (1280x720) added to the anchored corners.
// - Button: click listeners (Event); a click reaches it only while its object is active.
// - Text: a label. Image: a coloured panel, optionally filled (fill 0..1, left to right).
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Event.h"

namespace engine {

class UIRect : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 offsetMin{-50, -20};
  Vec2 offsetMax{50, 20};
  int order = 0;  // drawing order among siblings (higher on top)
  // Touch size: when > 0, this rectangle and everything in it are laid out at a larger scale
  // where needed, so that the smallest button in it is at least this many millimetres high
  // on a phone-sized screen (a small window); 0: the window's scale as it is.
  float minButtonMm = 0;
  // Legible size: when > 0, this rectangle and everything in it are laid out at no less than
  // this fraction of the reference size (texts of a screen made for 1280x720 stay readable on
  // a phone); 0: no floor.
  float minScale = 0;
  // A second placement for tall screens: when `portrait` is set and the window is taller than
  // it is wide, these anchors and offsets are used instead of the ones above (a panel that sits
  // between the HUD's top corners on a wide screen goes below them on a narrow one).
  bool portrait = false;
  Vec2 portraitAnchorMin{0.5f, 0.5f};
  Vec2 portraitAnchorMax{0.5f, 0.5f};
  Vec2 portraitOffsetMin{-50, -20};
  Vec2 portraitOffsetMax{50, 20};
  // A third placement for small wide screens (a phone held sideways): when `landscape` is set
  // and the window is wider than tall but so small that this rectangle is laid out at a larger
  // scale than the window's (see minButtonMm), these are used instead of the first ones (a
  // panel that sits at the top centre of a desktop window goes beside the crosshair).
  bool landscape = false;
  Vec2 landscapeAnchorMin{0.5f, 0.5f};
  Vec2 landscapeAnchorMax{0.5f, 0.5f};
  Vec2 landscapeOffsetMin{-50, -20};
  Vec2 landscapeOffsetMax{50, 20};

  static void Reflect(UIRect& c, FieldVisitor& v) {
    v.Value("anchorMin", c.anchorMin);
    v.Value("anchorMax", c.anchorMax);
    v.Value("offsetMin", c.offsetMin);
    v.Value("offsetMax", c.offsetMax);
    v.Value("order", c.order);
    v.Value("minButtonMm", c.minButtonMm);
    v.Value("minScale", c.minScale);
    v.Value("portrait", c.portrait);
    v.Value("portraitAnchorMin", c.portraitAnchorMin);
    v.Value("portraitAnchorMax", c.portraitAnchorMax);
    v.Value("portraitOffsetMin", c.portraitOffsetMin);
    v.Value("portraitOffsetMax", c.portraitOffsetMax);
    v.Value("landscape", c.landscape);
    v.Value("landscapeAnchorMin", c.landscapeAnchorMin);
    v.Value("landscapeAnchorMax", c.landscapeAnchorMax);
    v.Value("landscapeOffsetMin", c.landscapeOffsetMin);
    v.Value("landscapeOffsetMax", c.landscapeOffsetMax);
  }
};

class Button : public Component {
 public:
  Event onClick;
  bool interactable = true;
  std::string label;  // drawn centred on the button
  Color color{0.16f, 0.45f, 0.85f, 1};

  // Delivers a click when the button can take one; false otherwise.
  bool Click() {
    if (!interactable || IsDestroying() || !Object().ActiveInHierarchy()) return false;
    onClick.Invoke();
    return true;
  }
  static void Reflect(Button& c, FieldVisitor& v) {
    v.Value("onClick", c.onClick);
    v.Value("interactable", c.interactable);
    v.Value("label", c.label);
    v.Value("color", c.color);
  }
};

class Text : public Component {
 public:
  std::string text;
  float fontSize = 24;  // pixels at the reference resolution
  Color color{1, 1, 1, 1};
  int align = 1;  // 0 left, 1 centre, 2 right

  static void Reflect(Text& c, FieldVisitor& v) {
    v.Value("text", c.text);
    v.Value("fontSize", c.fontSize);
    v.Value("color", c.color);
    v.Value("align", c.align);
  }
};

class Image : public Component {
 public:
  Color color{0, 0, 0, 0.6f};
  bool filled = false;      // a progress bar: drawn from the left up to fillAmount
  float fillAmount = 1;     // 0..1
  bool blocksInput = true;  // false: a label's backdrop that clicks and taps pass through

  void SetFill(float f) { fillAmount = f < 0 ? 0 : (f > 1 ? 1 : f); }
  static void Reflect(Image& c, FieldVisitor& v) {
    v.Value("color", c.color);
    v.Value("filled", c.filled);
    v.Value("fillAmount", c.fillAmount);
    v.Value("blocksInput", c.blocksInput);
  }
};

// Marks the root of a UI tree drawn over the 3D view. Higher `sortOrder` draws on top.
class Canvas : public Component {
 public:
  int sortOrder = 0;
  static void Reflect(Canvas& c, FieldVisitor& v) { v.Value("sortOrder", c.sortOrder); }
};

}  // namespace engine
