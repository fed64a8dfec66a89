/*
 * Moves a step forward each frame from what Playercontroller reports, and shows that step's text
 * in the box. The first frame records the box's offsets, which the later bob is measured from.
 */
#include "gameplay/FirstTimeHint.h"

#include <cmath>

#include "gameplay/Playercontroller.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneObject.h"

void FirstTimeHint::OnFirstFrame() {
  if (GetEngine().GetPrefs().GetInt(key, 0) == 1) {
    step_ = Step::Done;
    Object().SetActive(false);
    return;
  }
  if (box)
    if (auto* r = box->GetComponent<engine::UIRect>()) {
      for (int i = 0; i < kPlacedOffsets; ++i) boxOffsets_[i] = r->*kOffsets[i];
      haveRect_ = true;
    }
  if (label) label->text = kTexts[0];
}

void FirstTimeHint::Finish() {
  step_ = Step::Done;
  engine::Prefs& prefs = GetEngine().GetPrefs();
  prefs.SetInt(key, 1);
  prefs.Save();
  Object().SetActive(false);
}

void FirstTimeHint::OnFrame() {
  if (step_ == Step::Done) return;
  Playercontroller* pc = controller_.On(player.Get());
  bool holding = pc && pc->HoldObject();
  if (pc) {
    // These checks are not exclusive, so a player already holding an item passes from Aim to Throw
    // in one frame.
    if (step_ == Step::Aim && (pc->CurrentTarget() || holding)) step_ = Step::Pick;
    if (step_ == Step::Pick && holding) step_ = Step::Throw;
    // held_ is last frame's value, so this catches the moment of release. A missing controller
    // clears it, and losing the player does not count as a throw.
    if (step_ == Step::Throw && held_ && !holding) {
      held_ = false;
      Finish();
      return;
    }
  }
  held_ = holding;
  bool waiting = hideWhile && hideWhile->ActiveInHierarchy();
  if (box && box->ActiveSelf() == waiting) box->SetActive(!waiting);
  if (label && label->text != kTexts[static_cast<int>(step_)])
    label->text = kTexts[static_cast<int>(step_)];
  // A gentle bob and pulse, so the eye finds it.
  age_ += GetEngine().UnscaledDeltaTime();
  if (haveRect_)
    if (engine::UIRect* r = boxRect_.On(box.Get())) {
      // Every placement bobs, so the hint moves wherever the screen's shape put it.
      float bob = 6 * std::sin(age_ * 4.0f);
      // Added to the recorded offsets, not the current ones, so the box swings within 6 units and
      // never drifts.
      for (int i = 0; i < kPlacedOffsets; ++i)
        r->*kOffsets[i] = {boxOffsets_[i].x, boxOffsets_[i].y + bob};
    }
}
