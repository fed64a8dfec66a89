/*
 * Keeps a tally of picked props against a total fixed on the first frame, and swaps the pile for
 * the needle when the tally reaches it.
 */
#include "gameplay/HaystackManager.h"

#include <string>
#include <vector>

#include "gameplay/PropItem.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

void HaystackManager::OnFirstFrame() {
  std::vector<PropItem*> props;
  Object().GetComponentsInChildren<PropItem>(props, true);
  totalProps = static_cast<int>(props.size());
  pickedProps = 0;
  if (needleObject) needleObject->SetActive(false);
  engine::Console::Log("Haystack mein total props: " + std::to_string(totalProps));
}

void HaystackManager::PropPicked() {
  pickedProps += 1;
  engine::Console::Log("Prop pick hua (" + std::to_string(pickedProps) + "/" +
                       std::to_string(totalProps) + ")");
  // Only the number of reports matters, so each prop must report once. With three props, the first
  // two calls return here and the third reveals the needle.
  if (pickedProps < totalProps) return;
  if (haystackVisual) haystackVisual->SetActive(false);
  if (needleObject) needleObject->SetActive(true);
  engine::Console::Log("Saare props hat gaye! Needle active ho gayi.");
}
