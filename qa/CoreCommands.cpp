// The core session-script commands: time (wait, frames, fps, timescale), input (click, aim,
// teleport, pause, resume, network, load, quit), the console (expect, expect-no, expect-within,
// log) and what is on screen (expect-active, expect-inactive, expect-scene, expect-text,
// expect-pref). Each drives the runner: queued input runs before the next assertion reads the
// game.
#include <climits>
#include <cmath>
#include <string>

#include "gameplay/Playercontroller.h"
#include "platform/engine/Application.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InputLimits.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneLoader.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Ui.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/Rigidbody.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "qa/Script.h"

namespace qa {

namespace {

using Step = std::function<bool(ScriptRunner&, const ScriptLine&, std::string&)>;

// Registers a command that has a step instead of a run function. Its parse-time check stays empty,
// so beyond the word count each step must refuse bad words itself when it runs.
void AddCore(const std::string& name, std::string usage, int minWords, int maxWords, Step step,
             bool textAfterFirstWord = false) {
  ScriptCommand c;
  c.usage = std::move(usage);
  c.minWords = minWords;
  c.maxWords = maxWords;
  c.step = std::move(step);
  c.textAfterFirstWord = textAfterFirstWord;
  CommandTable::Instance().Add(name, std::move(c));
}

bool Wait(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  double s;
  if (!args::Seconds(l.words[0], s)) return error = "wait takes seconds 0..10000000", false;
  // Time passes only as whole frames at the current rate, rounded to the nearest: at 60 fps "wait
  // 0.5" runs 30 frames, and "wait 0.001" rounds 0.06 down to none.
  r.AdvanceFrames(std::lround(s * r.Fps()));
  return true;
}

bool Frames(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  long n;
  if (!args::Count(l.words[0], n)) return error = "frames takes a whole number >= 0", false;
  r.AdvanceFrames(n);
  return true;
}

bool Fps(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  double f;
  // Fractions such as 29.97 are accepted. The lower bound keeps the rate above zero, since Wait
  // and ExpectWithin multiply by it to turn seconds into frames.
  if (!args::Number(l.words[0], f) || f < 1 || f > 1000) return error = "fps takes 1..1000", false;
  r.SetFps(f);
  return true;
}

// Finds the button at once, so a wrong name fails at this line, but leaves the click itself to the
// engine's input queue.
bool Click(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  engine::Engine& e = r.GetEngine();
  engine::SceneObject* o = e.FindActiveObject(l.words[0]);
  engine::Button* b = o ? o->GetComponent<engine::Button>() : nullptr;
  if (!b) return error = "no active button named \"" + l.words[0] + "\"", false;
  // The button may be destroyed between queueing and running, so the queued function holds a Ref
  // and does nothing if it no longer resolves; a raw pointer could dangle.
  engine::Ref<engine::Button> ref = b->HandleAs<engine::Button>();
  e.QueueInput([ref] {
    if (engine::Button* bb = ref.Get()) bb->Click();
  });
  // Tells the runner that input is waiting; the assertions call FlushInput before they read the
  // game.
  r.InputQueued();
  return true;
}

// Turns the main camera towards the object's position immediately, without the input queue. The
// aim is taken once and does not follow a target that moves later.
bool Aim(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  engine::Engine& e = r.GetEngine();
  engine::SceneObject* target = e.FindActiveObject(l.words[0]);
  if (!target) return error = "no active object named \"" + l.words[0] + "\"", false;
  engine::Camera* cam = e.MainCamera();
  if (!cam) return error = "no main camera to aim", false;
  engine::Vec3 dir = target->Position() - cam->Object().Position();
  // With almost no distance between the two positions there is no direction to look along, so the
  // command fails instead of building a rotation from a near-zero vector.
  if (dir.Length() < 1e-4f)
    return error = "the camera is at the centre of \"" + l.words[0] + "\"", false;
  cam->Object().SetRotation(engine::Quat::LookRotation(dir));
  return true;
}

bool Timescale(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  double t;
  if (!args::Number(l.words[0], t) || t < 0 || t > 100)
    return error = "timescale takes 0..100", false;
  r.GetEngine().SetTimeScale(static_cast<float>(t));
  return true;
}

// Replaces the reachability the engine reports until another network command changes it; "auto"
// passes an empty optional, which sets no forced value.
bool NetworkCommand(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  using R = engine::NetworkReachability;
  auto& network = r.GetEngine().GetNetwork();
  const std::string& w = l.words[0];
  if (w == "off")
    network.SetOverride(R::NotReachable);
  else if (w == "lan")
    network.SetOverride(R::ReachableViaLocalAreaNetwork);
  else if (w == "carrier")
    network.SetOverride(R::ReachableViaCarrierDataNetwork);
  else if (w == "auto")
    network.SetOverride(std::nullopt);
  else
    return error = "usage: network off|lan|carrier|auto", false;
  return true;
}

// Builds the step for both pause and resume; the flag is captured by value because the step
// outlives this call.
Step PauseStep(bool paused) {
  return [paused](ScriptRunner& r, const ScriptLine&, std::string&) {
    engine::Engine* e = &r.GetEngine();
    e->QueueInput([e, paused] {
      // The paused state is set before the broadcast, so objects notified by it find the
      // application already in the new state.
      e->App().SetPaused(paused);
      e->BroadcastAppPause(paused);
    });
    r.InputQueued();
    return true;
  };
}

// Moves the player (`player`: the object of the player's controller) or an object with a
// physics body to a world position, keeping its rotation. The physics world takes the new pose
// at its next sync, so the body is moved with the object; a dynamic body also loses its speed,
// as if set down there.
bool Teleport(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  // Clicks queued by earlier lines must act first; otherwise they would run after the move and see
  // the player in the new place.
  r.FlushInput();
  engine::Engine& e = r.GetEngine();
  const std::string& name = l.words[0];
  engine::SceneObject* o = nullptr;
  if (name == "player") {
    auto* player = e.FindFirst<Playercontroller>();
    if (!player) return error = "no player in the loaded scenes", false;
    o = &player->Object();
  } else {
    o = args::ActiveObject(e, name, error);
    if (!o) return false;
    if (!o->GetComponent<physics::Rigidbody>() && !o->GetComponent<physics::Collider>() &&
        !o->GetComponent<Playercontroller>())
      return error = "\"" + name + "\" has no physics body (teleport moves the player or an " +
                     "object with a rigid body or a collider)",
             false;
  }
  engine::Vec3 to;
  // The destination is parsed in full before anything moves, so a bad coordinate fails the line
  // and leaves the object where it was.
  if (!args::Vector(l.words, 1, to.x, to.y, to.z, error)) return false;
  o->SetPosition(to);
  // Without this a falling body would carry its old speed and spin on from the new position.
  // Objects with only a collider have no velocity to clear.
  if (auto* body = o->GetComponent<physics::Rigidbody>()) {
    body->SetVelocity({});
    body->SetAngularVelocity({});
  }
  return true;
}

bool Quit(ScriptRunner& r, const ScriptLine&, std::string&) {
  // Input queued by earlier lines still runs before the application is told to quit.
  r.FlushInput();
  r.QuitApplication();
  return true;
}

// `load NAME` loads a scene of the scene folder by name (the game's own road: anything else is
// refused there, on the console); `load FILE.json` loads a fixture scene file named relative to
// the script's folder, at once, and fails the script when the file is refused or has an error.
bool Load(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  const std::string& word = l.words[0];
  engine::Engine& e = r.GetEngine();
  // The ending alone picks the road, and the match is case-sensitive: "Level.json" is read as a
  // file, "Level.JSON" is passed on as a scene name.
  if (!word.ends_with(".json")) {
    // The result is not checked here, so a refused name does not fail this line; a script can use
    // expect-scene to confirm the change.
    e.Scenes().LoadScene(word);
    r.AdvanceFrames(1);
    return true;
  }
  r.FlushInput();
  std::string path, text;
  if (!args::FileInFolder(r.ScriptFolder(), word, path, error)) return false;
  // The size cap applies while reading, before any parsing, and the second call runs only if the
  // first succeeds. Both fill the same error, which is then prefixed with the command.
  if (!engine::ReadFileCapped(path, engine::SceneLoader::kMaxSceneBytes, text, error) ||
      !e.Scenes().LoadTextNow(text, path, &error))
    return error = "load " + word + ": " + error, false;
  // One frame runs so that the new scene has been updated once before the next line reads it.
  r.AdvanceFrames(1);
  return true;
}

bool Expect(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  r.FlushInput();
  size_t index = 0;
  if (!r.FindAfterCursor(l.text, index))
    return error = "expected a console line containing \"" + l.text + "\"", false;
  // The cursor moves past the match, so successive expects must find their lines in console order
  // and one line cannot satisfy two of them: a match at index 7 leaves the cursor at 8.
  r.SetCursor(index + 1);
  return true;
}

// Looks only at lines from the cursor on, and leaves the cursor in place, so a later expect still
// searches the same stretch.
bool ExpectNo(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  r.FlushInput();
  size_t index = 0;
  if (r.FindAfterCursor(l.text, index))
    return error = "unexpected console line containing \"" + l.text + "\"", false;
  return true;
}

bool ExpectWithin(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  double s;
  if (!args::Seconds(l.words[0], s))
    return error = "expect-within takes seconds 0..10000000", false;
  long frames = std::lround(s * r.Fps());
  size_t index = 0;
  // The console is searched before each frame and once more after the last: 0.5 s at 60 fps gives
  // up to 31 searches around 30 frames, and 0 seconds still gets one. A requested quit ends the
  // wait early.
  for (long i = 0;; ++i) {
    if (r.FindAfterCursor(l.text, index)) {
      r.SetCursor(index + 1);
      return true;
    }
    if (i >= frames || r.QuitRequested())
      return error = "no console line containing \"" + l.text + "\" within " + l.words[0] + " s",
             false;
    r.AdvanceFrames(1);
  }
}

Step ExpectActive(bool wanted) {
  return [wanted](ScriptRunner& r, const ScriptLine& l, std::string& error) {
    r.FlushInput();
    // The lookup finds active objects only, so expect-inactive also passes for a name that no
    // object has.
    bool active = r.GetEngine().FindActiveObject(l.words[0]) != nullptr;
    if (wanted && !active) return error = "\"" + l.words[0] + "\" is not active", false;
    if (!wanted && active) return error = "\"" + l.words[0] + "\" is active", false;
    return true;
  };
}

bool ExpectScene(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  r.FlushInput();
  auto& scenes = r.GetEngine().Scenes();
  if (scenes.ActiveSceneName() != l.words[0])
    return error = "active scene is \"" + scenes.ActiveSceneName() + "\"", false;
  return true;
}

bool ExpectText(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  r.FlushInput();
  engine::SceneObject* o = r.GetEngine().FindActiveObject(l.words[0]);
  engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr;
  if (!t) return error = "no active text label named \"" + l.words[0] + "\"", false;
  // The whole label must match, unlike expect, which accepts a part. The wanted text begins after
  // the label's name because the command is registered with textAfterFirstWord.
  if (t->text != l.text) return error = "\"" + l.words[0] + "\" reads \"" + t->text + "\"", false;
  return true;
}

bool ExpectPref(ScriptRunner& r, const ScriptLine& l, std::string& error) {
  r.FlushInput();
  const auto& w = l.words;
  auto& p = r.GetEngine().GetPrefs();
  if (!p.HasKey(w[0])) return error = "no pref \"" + w[0] + "\"", false;
  // INT32_MIN serves as the "no integer here" answer: a stored 3 compares as "3", while a pref for
  // which GetInt returns this fallback is read again as a string. HasKey has already ruled out a
  // missing key.
  std::string have = std::to_string(p.GetInt(w[0], INT32_MIN));
  if (p.GetInt(w[0], INT32_MIN) == INT32_MIN) have = p.GetString(w[0], "?");
  if (have != w[1]) return error = "pref \"" + w[0] + "\" is " + have, false;
  return true;
}

bool Log(ScriptRunner&, const ScriptLine& l, std::string&) {
  engine::Console::Log("script: " + l.text);
  return true;
}

}  // namespace

// The minimum word counts here are preconditions of the steps, which index l.words without
// checking its size; lowering one would let a step read past the end.
void RegisterCoreCommands() {
  static bool done = false;
  if (done) return;
  done = true;
  AddCore("wait", "wait SECONDS", 1, 1, Wait);
  AddCore("frames", "frames N", 1, 1, Frames);
  AddCore("fps", "fps N", 1, 1, Fps);
  AddCore("click", "click NAME", 1, 1, Click);
  AddCore("aim", "aim NAME", 1, 1, Aim);
  AddCore("timescale", "timescale X", 1, 1, Timescale);
  AddCore("network", "network off|lan|carrier|auto", 1, 1, NetworkCommand);
  AddCore("pause", "pause", 0, 0, PauseStep(true));
  AddCore("resume", "resume", 0, 0, PauseStep(false));
  AddCore("teleport", "teleport NAME|player X Y Z", 4, 4, Teleport);
  AddCore("quit", "quit", 0, 0, Quit);
  AddCore("load", "load SCENE|FILE.json", 1, 1, Load);
  AddCore("expect", "expect TEXT", 1, -1, Expect);
  AddCore("expect-no", "expect-no TEXT", 1, -1, ExpectNo);
  // The final true makes the line's text start after the seconds, so they are not searched for as
  // part of the console line.
  AddCore("expect-within", "expect-within SECONDS TEXT", 2, -1, ExpectWithin, true);
  AddCore("expect-active", "expect-active NAME", 1, 1, ExpectActive(true));
  AddCore("expect-inactive", "expect-inactive NAME", 1, 1, ExpectActive(false));
  AddCore("expect-scene", "expect-scene NAME", 1, 1, ExpectScene);
  AddCore("expect-text", "expect-text NAME TEXT", 2, -1, ExpectText, true);
  AddCore("expect-pref", "expect-pref KEY VALUE", 2, 2, ExpectPref);
  AddCore("log", "log TEXT", 0, -1, Log);
}

// Add replaces an entry of the same name, so if two groups registered one name, the group called
// later here would win.
void RegisterAllCommands() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterCoreCommands();
  RegisterRemoteConfigCommands();
  RegisterAdsConfigCommands();
  RegisterAdmobCommands();
  RegisterMaxCommands();
  RegisterFirebaseCommands();
  RegisterShellCommands();
  RegisterGameplayCommands();
  RegisterStrictCommands();
  RegisterObservationCommands();
  RegisterBannerCommands();
  RegisterAnalyticsCommands();
}

}  // namespace qa
