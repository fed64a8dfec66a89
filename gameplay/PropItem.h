// PropItem: one prop of a haystack. Hooks: OnCreate finds the HaystackManager on the prop or
// its nearest ancestor (warns when there is none); OnParentChanged reports the prop to that
// haystack the first time the prop is re-parented (a pick, or any other move), once only.
#pragma once

#include "platform/engine/Component.h"

class HaystackManager;

class PropItem : public engine::Component {
 public:
  void OnCreate() override;
  void OnParentChanged() override;

  // For tests and the autoplay player: whether this prop has reported to its haystack.
  bool HasBeenPicked() const { return hasBeenPicked; }
  engine::Ref<HaystackManager> Manager() const { return manager; }

 private:
  engine::Ref<HaystackManager> manager;  // found at creation; absent when there is none
  bool hasBeenPicked = false;
};
