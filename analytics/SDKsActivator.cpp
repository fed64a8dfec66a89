/*
 * Runs the activation as a routine, so that each pause suspends the routine, not the frame.
 */
#include "analytics/SDKsActivator.h"

#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

void SDKsActivator::OnFirstFrame() { StartRoutine(Activate()); }

engine::Routine SDKsActivator::Activate() {
  for (size_t i = 0; i < Objects.size(); ++i) {
    if (engine::SceneObject* target = Objects[i].Get()) {
      target->SetParent(nullptr, true);
      target->SetActive(true);
    } else {
      engine::Console::LogWarning("SDKsActivator: Objects[" + std::to_string(i) +
                                  "] names no object; skipped");
    }
    co_await wait;
  }
  // One more pause follows the last object's own: three entries are handled at about 0, 0.2 and
  // 0.4 s, the destruction at 0.8 s.
  co_await wait;
  GetEngine().Destroy(&Object());
}
