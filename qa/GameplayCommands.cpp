// Session-script queries on the player's hands, for end-to-end scripts:
//   expect-hold NAME|none     fails unless the player holds the object NAME (none: nothing)
//   expect-target NAME|none   fails unless the crosshair's current target is NAME (none: nothing)
//   expect-played CLIP N      the effect sound CLIP was played N times since the start
//   expect-bursts NAME N      the particle emitter on the object NAME has burst N times
#include <string>
#include <vector>

#include "gameplay/Playercontroller.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Particles.h"
#include "platform/engine/SceneObject.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace {

// Compares what the player's controller reports with the expected name ("none" for nothing).
bool ExpectObject(engine::Engine& engine, const std::vector<std::string>& args, std::string& error,
                  const char* what, engine::SceneObject* (Playercontroller::*read)() const) {
  if (args.size() != 1) {
    error = std::string("expected one name (or none) after expect-") + what;
    return false;
  }
  auto* player = engine.FindFirst<Playercontroller>();
  if (!player) {
    error = "no player in the loaded scenes";
    return false;
  }
  engine::SceneObject* actual = (player->*read)();
  std::string name = actual ? actual->Name() : "none";
  if (name == args[0]) return true;
  error = std::string("the player's ") + what + " is " + name + ", not " + args[0];
  return false;
}

// A count argument (a whole number >= 0) into `out`.
bool Count(const std::string& word, size_t& out, std::string& error) {
  long n = 0;
  if (!qa::args::Count(word, n)) {
    error = "expected a count (a whole number), not " + word;
    return false;
  }
  out = static_cast<size_t>(n);
  return true;
}

}  // namespace

void qa::RegisterGameplayCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("expect-hold",
            {"expect-hold NAME|none", 1, 1,
             [](engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
               return ExpectObject(e, args, error, "hold", &Playercontroller::HoldObject);
             }});
  table.Add("expect-target",
            {"expect-target NAME|none", 1, 1,
             [](engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
               return ExpectObject(e, args, error, "target", &Playercontroller::CurrentTarget);
             }});
  table.Add("expect-played",
            {"expect-played CLIP N", 2, 2,
             [](engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
               size_t want = 0;
               if (!Count(args[1], want, error)) return false;
               size_t got = e.Audio().OneShotsOf(args[0]);
               if (got == want) return true;
               error = "the sound " + args[0] + " played " + std::to_string(got) + " times, not " +
                       args[1];
               return false;
             }});
  table.Add("expect-bursts",
            {"expect-bursts NAME N", 2, 2,
             [](engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
               size_t want = 0;
               if (!Count(args[1], want, error)) return false;
               engine::SceneObject* o = e.FindActiveObject(args[0]);
               auto* emitter = o ? o->GetComponent<engine::ParticleEmitter>() : nullptr;
               if (!emitter) {
                 error = "no active particle emitter named " + args[0];
                 return false;
               }
               if (static_cast<size_t>(emitter->Bursts()) == want) return true;
               error = args[0] + " burst " + std::to_string(emitter->Bursts()) + " times, not " +
                       args[1];
               return false;
             }});
}
