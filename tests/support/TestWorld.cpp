/*
 * Builds a fresh engine for a test, steps it frame by frame and reads back what it logged.
 * Construction resets the game's statics, points them at the new engine and gives it an emptied
 * folder for its prefs. Log queries share one mark, a line number in the process-wide console, and
 * look only at lines from that mark on.
 */
#include "tests/support/TestWorld.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "game/GameStatics.h"
#include "game/Registration.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/physics/PhysicsRegistration.h"
#include "platform/render/FirstPersonController.h"
#include "qa/Commands.h"
#include "remoteconfig/Registration.h"
#include "shell/Registration.h"

namespace testsupport {

namespace {
void RegisterAll() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterGameComponents();
  qa::RegisterAllCommands();
}
// Tells apart the folders of worlds made in one process; the process id does so between processes
// running at once.
std::atomic<int> worldCounter{0};
}  // namespace

// A set but empty variable still wins, as only a null falls back to the compiled-in path.
std::string TestWorld::SourceDir() {
  const char* env = std::getenv("NH_SOURCE_DIR");
  return env ? env : NH_SOURCE_DIR;
}

TestWorld::TestWorld() {
  RegisterAll();
  GameStatics::ResetAll();
  engine::Console::SetStdout(false);
  engine_ = std::make_unique<engine::Engine>();
  GameStatics::UseEngine(*engine_);
  physics::InstallPhysics(*engine_);
  engine_->Scenes().SetSceneFolder(SourceDir() + "/data/scenes");
  dataDir_ = std::filesystem::temp_directory_path() /
             ("nh-test-" + std::to_string(getpid()) + "-" + std::to_string(worldCounter++));
  // Process ids get reused, so an earlier run may have left a folder of this name with its prefs
  // in it.
  std::filesystem::remove_all(dataDir_);
  std::filesystem::create_directories(dataDir_);
  engine_->GetPrefs().SetPath((dataDir_ / "prefs.json").string());
  logStart_ = engine::Console::TotalLines();
}

TestWorld::~TestWorld() {
  // The engine goes first, while the statics and the data folder it uses still exist.
  engine_.reset();
  GameStatics::ResetAll();
  // With an error code a failed removal doesn't throw, which in a destructor would end the
  // process.
  std::error_code ec;
  std::filesystem::remove_all(dataDir_, ec);
}

void TestWorld::ResetStatics() {
  GameStatics::ResetAll();
  GameStatics::UseEngine(*engine_);
}

bool TestWorld::Load(const std::string& json, std::string* error) {
  return engine_->Scenes().LoadTextNow(json, "test-scene.json", error);
}

bool TestWorld::LoadFile(const std::string& path, std::string* error) {
  return engine_->Scenes().LoadNow(path, error);
}

void TestWorld::Frames(int n, double dt) {
  for (int i = 0; i < n; ++i) engine_->Frame(dt);
}

void TestWorld::Seconds(double s, double dt) {
  // Rounds to the nearest whole frame: 1 s at 0.3 gives 3.83, cut to 3 frames. dt must not be
  // zero.
  int n = static_cast<int>(s / dt + 0.5);
  Frames(n, dt);
}

std::vector<std::string> TestWorld::Lines() const {
  std::vector<std::string> out;
  const auto& lines = engine::Console::Lines();
  // Entry i of the buffer is line first + i overall: with first 100 and a mark of 102, entries 0
  // and 1 are skipped.
  size_t first = engine::Console::FirstIndex();
  for (size_t i = 0; i < lines.size(); ++i)
    if (first + i >= logStart_) out.push_back(lines[i].text);
  return out;
}

bool TestWorld::Logged(const std::string& exact) const { return Count(exact) > 0; }

int TestWorld::Count(const std::string& exact) const {
  int n = 0;
  for (auto& l : Lines()) n += l == exact ? 1 : 0;
  return n;
}

// A line holding the part twice counts once, and an empty part matches every line.
int TestWorld::CountContaining(const std::string& part) const {
  int n = 0;
  for (auto& l : Lines()) n += l.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// Only moves the mark; the console keeps its lines.
void TestWorld::ClearLog() { logStart_ = engine::Console::TotalLines(); }

engine::SceneObject* TestWorld::Find(const std::string& name) const {
  return engine_->FindActiveObject(name);
}

engine::SceneObject* TestWorld::FindAny(const std::string& name) const {
  // With duplicate names the first in the engine's order wins, passing over objects already being
  // destroyed.
  for (auto* o : engine_->Objects())
    if (o->Name() == name && !o->IsDestroying()) return o;
  return nullptr;
}

}  // namespace testsupport
