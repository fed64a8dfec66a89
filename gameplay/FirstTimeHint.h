// FirstTimeHint: teaches a new player the level's three moves, once. On the first run (the
// preferences key "FirstTimeHint" absent) it shows "Aim at the pile", then "Tap PICK", then
// "Throw it away", each gently bobbing and pulsing, and moves on as the player does each step
// (aims at an item, picks one, throws it). After the throw it stores the key as 1 (saved at
// once) and puts itself away; with the key stored it is gone from its first frame on, so a
// restart, the menu or a later launch never brings it back. It is a label only: it takes no
// input and never stands between the player and a button. While `hideWhile` is up (the
// instruction panel) the hint waits out of sight.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"

class Playercontroller;

class FirstTimeHint : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> player;     // the object with the Playercontroller
  engine::Ref<engine::SceneObject> box;        // the hint's visible part (a child)
  engine::Ref<engine::Text> label;             // its text
  engine::Ref<engine::SceneObject> hideWhile;  // optional: wait while this is active
  std::string key = "FirstTimeHint";

  enum class Step { Aim = 0, Pick = 1, Throw = 2, Done = 3 };
  static constexpr const char* kTexts[3] = {"Aim at the pile", "Tap PICK", "Throw it away"};

  void OnFirstFrame() override;
  void OnFrame() override;
  Step Current() const { return step_; }

  static void Reflect(FirstTimeHint& c, engine::FieldVisitor& v) {
    v.Value("player", c.player);
    v.Value("box", c.box);
    v.Value("label", c.label);
    v.Value("hideWhile", c.hideWhile);
    v.Value("key", c.key);
  }

 private:
  void Finish();
  Step step_ = Step::Aim;
  bool held_ = false;
  float age_ = 0;
  // The box's offsets in each of its placements (wide, upright, sideways) as the scene
  // made them; the bob moves them all.
  static constexpr int kPlacedOffsets = 6;
  static constexpr engine::Vec2 engine::UIRect::*kOffsets[kPlacedOffsets] = {
      &engine::UIRect::offsetMin,          &engine::UIRect::offsetMax,
      &engine::UIRect::portraitOffsetMin,  &engine::UIRect::portraitOffsetMax,
      &engine::UIRect::landscapeOffsetMin, &engine::UIRect::landscapeOffsetMax};
  engine::Vec2 boxOffsets_[kPlacedOffsets]{};
  bool haveRect_ = false;
  engine::ComponentLookup<Playercontroller> controller_;  // on `player`
  engine::ComponentLookup<engine::UIRect> boxRect_;       // on `box`
};
