// HaystackManager: the level's rule on the haystack's root object. Hook: OnFirstFrame counts
// the PropItems on the haystack and all its descendants (inactive ones too) and hides the
// needle. Each prop reports once through PropPicked(); when all have reported, the visible
// pile is hidden and the needle shown.
#pragma once

#include "platform/engine/Component.h"

class HaystackManager : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> haystackVisual;  // the visible pile; hidden once empty
  engine::Ref<engine::SceneObject> needleObject;    // hidden on the first frame, shown once empty

  void OnFirstFrame() override;
  // Called by a PropItem the first time it is taken.
  void PropPicked();

  int TotalProps() const { return totalProps; }
  int PickedProps() const { return pickedProps; }

  static void Reflect(HaystackManager& c, engine::FieldVisitor& v) {
    v.Value("haystackVisual", c.haystackVisual);
    v.Value("needleObject", c.needleObject);
  }

 private:
  int totalProps = 0;
  int pickedProps = 0;
};
