/*
 * Moves image fill amounts towards their targets: FillTo appends a tween, and each Update advances
 * it by game or real time, eases the fraction and writes the fill until the duration is used up.
 */
#include "platform/engine/Tween.h"

#include "platform/engine/Ui.h"

namespace engine {

float TweenSystem::Apply(Ease ease, float t) {
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

TweenHandle TweenSystem::FillTo(Ref<Image> image, float target, float seconds, Ease ease,
                                std::function<void()> onComplete, bool realTime) {
  Tween t{++ids_, std::move(image),     0, target, seconds, 0, ease, realTime,
          false,  std::move(onComplete)};
  tweens_.push_back(std::move(t));
  return {ids_};
}

void TweenSystem::Kill(TweenHandle h, bool complete) {
  for (size_t i = 0; i < tweens_.size(); ++i)
    if (tweens_[i].id == h.id) {
      // The callback is moved out first because the erase destroys the tween, and it runs last so
      // that it may change the list.
      auto fn = complete ? std::move(tweens_[i].onComplete) : nullptr;
      if (complete)
        if (Image* img = tweens_[i].image.Get()) img->SetFill(tweens_[i].to);
      tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(i));
      if (fn) fn();
      return;
    }
}

bool TweenSystem::IsActive(TweenHandle h) const {
  for (const Tween& t : tweens_)
    if (t.id == h.id) return true;
  return false;
}

void TweenSystem::Update(float gameDelta, float realDelta) {
  // Completion calls wait until the loop ends: one that calls FillTo could reallocate tweens_ and
  // leave t dangling.
  std::vector<std::function<void()>> done;
  for (size_t i = 0; i < tweens_.size();) {
    Tween& t = tweens_[i];
    Image* img = t.image.Get();
    if (!img) {
      tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The start value is read on the first update, not in FillTo.
    if (!t.started) {
      t.started = true;
      t.from = img->fillAmount;
    }
    t.elapsed += t.realTime ? realDelta : gameDelta;
    // A duration of zero finishes at once. After 0.5 of 2 seconds k is 0.25, and OutQuad gives 1 -
    // 0.75 * 0.75 = 0.4375.
    float k = t.duration > 0 ? t.elapsed / t.duration : 1;
    img->SetFill(t.from + (t.to - t.from) * Apply(t.ease, k));
    if (k >= 1) {
      if (t.onComplete) done.push_back(std::move(t.onComplete));
      tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  for (auto& fn : done) fn();
}

}  // namespace engine
