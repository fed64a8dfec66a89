// Fixture for the analytics wrapper tests: a TestWorld with the simulated Firebase Analytics and
// SolarEngine SDKs (scripted mode) writing to the world's analytics file, a helper to load a
// scene of analytics objects, and readers for that file and for console lines with their levels.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/FirebaseAnalytics.h"
#include "analytics/SolarEngineManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"
#include "platform/services/solarengine/SimulatedSolarEngine.h"
#include "tests/support/TestWorld.h"

namespace analyticstest {

class AnalyticsFixture : public ::testing::Test {
 public:
  AnalyticsFixture() {
    world.ResetStatics();
    settings.scripted = true;
    auto& e = world.engine();
    auto clock = [&e] { return e.RealTime(); };
    firebase =
        std::make_unique<services::firebase::SimulatedFirebaseAnalytics>(Path(), settings, clock);
    solar = std::make_unique<services::solarengine::SimulatedSolarEngine>(e.Queue(), Path(),
                                                                          settings, clock);
    e.Services().Set<services::firebase::FirebaseAnalyticsSdk>(firebase.get());
    e.Services().Set<services::firebase::SimulatedFirebaseAnalytics>(firebase.get());
    e.Services().Set<services::solarengine::SolarEngineSdk>(solar.get());
    e.Services().Set<services::solarengine::SimulatedSolarEngine>(solar.get());
    consoleStart = engine::Console::TotalLines();
  }
  ~AnalyticsFixture() override {
    world.engine().Services().Clear();
    world.ResetStatics();
  }

  std::string Path() const { return (world.DataDir() / "analytics.jsonl").string(); }
  // One object "Analytics" with the given components (scene JSON of the component list).
  void LoadComponents(const std::string& components) {
    std::string error;
    ASSERT_TRUE(
        world.Load("{\"name\": \"AnalyticsTest\", \"objects\": [{\"name\": \"Analytics\", "
                   "\"components\": [" +
                       components + "]}]}",
                   &error))
        << error;
  }
  void Run(double realSeconds, double dt = 0.05) {
    world.Frames(static_cast<int>(realSeconds / dt + 0.5), dt);
  }
  // Frames without time until the worker-thread completion of the dependency check has run
  // and its console line has reached the frame thread.
  void WaitForCheck() {
    for (int i = 0; i < 400 && !FirebaseAnalytics::isReady && !FirebaseAnalytics::resolutionFailed;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      world.Frames(1, 0);
    }
    world.Frames(1, 0);
  }
  std::vector<std::string> FileLines() const {
    std::vector<std::string> out;
    std::ifstream in(Path());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  int FileCount(const std::string& part) const {
    int n = 0;
    for (const auto& l : FileLines()) n += l.find(part) != std::string::npos;
    return n;
  }
  // Console lines (with levels) written since the fixture was made, or since MarkConsole.
  std::vector<engine::LogLine> ConsoleLines() const {
    const auto& lines = engine::Console::Lines();
    size_t first = engine::Console::FirstIndex();
    std::vector<engine::LogLine> out;
    for (size_t i = consoleStart > first ? consoleStart - first : 0; i < lines.size(); ++i)
      out.push_back(lines[i]);
    return out;
  }
  void MarkConsole() { consoleStart = engine::Console::TotalLines(); }

  testsupport::TestWorld world;
  services::ServiceSettings settings;
  std::unique_ptr<services::firebase::SimulatedFirebaseAnalytics> firebase;
  std::unique_ptr<services::solarengine::SimulatedSolarEngine> solar;
  size_t consoleStart = 0;
};

}  // namespace analyticstest
