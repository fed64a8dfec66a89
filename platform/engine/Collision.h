// What a collision-begin hook receives: the other scene object of a non-trigger contact.
#pragma once

#include <string>

#include "platform/engine/Ref.h"

namespace engine {

class SceneObject;

struct Collision {
  Ref<SceneObject> other;  // the object whose collider touched this one
  std::string otherName;   // its name and tag at the moment of contact
  std::string otherTag;
};

}  // namespace engine
