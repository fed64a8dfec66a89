// Tweens: an image's fill amount moving to a target over a duration (game or real time),
// with an easing and an optional completion call. Updated in step 5 of the frame.
// A tween whose image is gone ends quietly.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/engine/Ref.h"

namespace engine {

class Image;

enum class Ease { Linear, OutQuad, InOutQuad };

struct TweenHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

class TweenSystem {
 public:
  TweenHandle FillTo(Ref<Image> image, float target, float seconds, Ease ease = Ease::Linear,
                     std::function<void()> onComplete = nullptr, bool realTime = false);
  void Kill(TweenHandle h, bool complete = false);
  bool IsActive(TweenHandle h) const;
  size_t Count() const { return tweens_.size(); }
  void Update(float gameDelta, float realDelta);
  void Clear() { tweens_.clear(); }
  static float Apply(Ease ease, float t);

 private:
  struct Tween {
    uint64_t id;
    Ref<Image> image;
    float from, to, duration, elapsed;
    Ease ease;
    bool realTime;
    bool started;
    std::function<void()> onComplete;
  };
  std::vector<Tween> tweens_;
  uint64_t ids_ = 0;
};

}  // namespace engine
