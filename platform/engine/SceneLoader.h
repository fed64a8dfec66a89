// Instantiates a scene file (JSON, see docs/scene-format.md) into the engine. The whole file
// is checked first: an unknown component type, unknown field, wrong value type or dangling
// reference is reported with the file and JSON path, and nothing of that scene is kept.
// Objects are created with their OnCreate hooks held back; the caller runs them with
// Engine::EndBatch(result.roots) once it is ready for the scene to come alive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

class Engine;
class SceneObject;

struct SceneLoadResult {
  bool ok = false;
  std::string error;                // "file: /objects/0/components/1/pickRange: expected a number"
  std::string name;                 // the scene's name ("name" in the file, else the file stem)
  std::vector<SceneObject*> roots;  // in file order
};

class SceneLoader {
 public:
  // Scene files larger than this are refused unread; JSON nested deeper than kMaxJsonDepth
  // (InputLimits.h) is refused before anything is built.
  static constexpr size_t kMaxSceneBytes = 16u << 20;
  static SceneLoadResult LoadFile(Engine& engine, const std::string& path, int sceneId);
  static SceneLoadResult LoadText(Engine& engine, const std::string& text, const std::string& label,
                                  int sceneId);
};

}  // namespace engine
