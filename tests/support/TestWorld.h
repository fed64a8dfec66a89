// A small world for tests: an engine with physics installed and every component type
// registered, every process-wide static reset when it is made and when it goes, the console
// captured (not printed), a fresh data folder, and helpers to load a scene from JSON text and run
// frames. Service simulations are not created here; tests that need them build them on
// world.engine.Queue().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"

namespace testsupport {

class TestWorld {
 public:
  TestWorld();
  ~TestWorld();

  engine::Engine& engine() { return *engine_; }
  // Every process-wide static back to its start (GameStatics::ResetAll), then this world's
  // engine handed to the game again, as when the world was made: for tests that start afresh
  // several times in one world.
  void ResetStatics();

  // Loads a scene at once from JSON text (replacing the current one). False on an error,
  // which is then in `error`.
  bool Load(const std::string& json, std::string* error = nullptr);
  bool LoadFile(const std::string& path, std::string* error = nullptr);
  void Frames(int n, double realDelta = 1.0 / 60);
  void Seconds(double realSeconds, double realDelta = 1.0 / 60);

  // Console lines (text only) since the world was made, or since ClearLog.
  std::vector<std::string> Lines() const;
  bool Logged(const std::string& exact) const;
  int Count(const std::string& exact) const;
  int CountContaining(const std::string& part) const;
  void ClearLog();

  engine::SceneObject* Find(const std::string& name) const;     // active object by name
  engine::SceneObject* FindAny(const std::string& name) const;  // active or not
  const std::filesystem::path& DataDir() const { return dataDir_; }
  static std::string SourceDir();  // the project's root

 private:
  std::unique_ptr<engine::Engine> engine_;
  std::filesystem::path dataDir_;
  size_t logStart_ = 0;
};

}  // namespace testsupport
