/*
 * Reports an item's first change of parent to the HaystackManager found above it at creation.
 */
#include "gameplay/PropItem.h"

#include "gameplay/HaystackManager.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

void PropItem::OnCreate() {
  if (auto* found = Object().GetComponentInParent<HaystackManager>())
    manager = found->HandleAs<HaystackManager>();
  else
    engine::Console::LogWarning(Object().Name() + " ko koi HaystackManager parent mein nahi mila!");
}

void PropItem::OnParentChanged() {
  if (hasBeenPicked || !manager) return;
  // Latched first, so the reparenting done by a throw is not counted again.
  hasBeenPicked = true;
  manager->PropPicked();
}
