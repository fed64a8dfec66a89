// Test helpers for the engine: a component that records its hooks in a shared journal, and a
// small engine fixture that loads scenes from JSON text.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneManager.h"

namespace enginetest {

// Gathers hook calls as text so that a test can check which ones ran and in what order. Recorder
// components append entries such as "old:create" to one function-local static vector, which
// outlives each engine and is shared by the tests of a process. EngineTest::SetUp therefore
// empties it and notes the console's line count; a test then loads a scene, runs frames and
// compares what was added.
inline std::vector<std::string>& Journal() {
  static std::vector<std::string> j;
  return j;
}

class Recorder : public engine::Component {
 public:
  std::string id;
  bool recordFrames = true;
  void OnCreate() override { Journal().push_back(id + ":create"); }
  void OnFirstFrame() override { Journal().push_back(id + ":first"); }
  void OnFrame() override {
    if (recordFrames) Journal().push_back(id + ":frame");
  }
  void OnParentChanged() override { Journal().push_back(id + ":parent"); }
  void OnDestroy() override { Journal().push_back(id + ":destroy"); }
  void OnAppPause(bool p) override { Journal().push_back(id + (p ? ":pause" : ":resume")); }
  void OnAppQuit() override { Journal().push_back(id + ":quit"); }
  void Ping() { Journal().push_back(id + ":ping"); }
  void Count(int n) { Journal().push_back(id + ":count" + std::to_string(n)); }
  // The names given here are the keys a scene's JSON may use for this component; another key, such
  // as "idd", makes the load fail.
  static void Reflect(Recorder& r, engine::FieldVisitor& v) {
    v.Value("id", r.id);
    v.Value("recordFrames", r.recordFrames);
  }
  static void Methods(engine::MethodTable<Recorder>& m) {
    m.Add("Ping", &Recorder::Ping);
    m.Add("Count", &Recorder::Count);
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is reached through a static Instance() while SetUp runs before each test, so
    // this flag limits registration to once per process.
    static bool registered = false;
    if (!registered) {
      engine::RegisterEngineComponents();
      engine::ComponentRegistry::Instance().Register<Recorder>("Recorder");
      registered = true;
    }
    engine::Console::SetStdout(false);
    Journal().clear();
    logStart = engine::Console::TotalLines();
  }
  bool Load(const std::string& json, std::string* error = nullptr) {
    return e.Scenes().LoadTextNow(json, "fixture.json", error);
  }
  void Frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) e.Frame(dt);
  }
  std::vector<std::string> Without(const std::string& suffix) const {
    std::vector<std::string> out;
    for (auto& s : Journal())
      if (!s.ends_with(suffix)) out.push_back(s);
    return out;
  }
  std::vector<std::string> ConsoleLines() const {
    std::vector<std::string> out;
    const auto& lines = engine::Console::Lines();
    // Turns a position in the kept lines into a count over the whole process: with FirstIndex 100
    // and logStart 103, positions 0 to 2 belong to earlier output and are skipped.
    size_t first = engine::Console::FirstIndex();
    for (size_t i = 0; i < lines.size(); ++i)
      if (first + i >= logStart) out.push_back(lines[i].text);
    return out;
  }
  engine::Engine e;
  size_t logStart = 0;
};

}  // namespace enginetest
