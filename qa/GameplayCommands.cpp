// Session-script queries on the player's hands, for end-to-end scripts:
//   expect-hold NAME|none     fails unless the player holds the object NAME (none: nothing)
//   expect-target NAME|none   fails unless the crosshair's current target is NAME (none: nothing)
#include <string>
#include <vector>

#include "gameplay/Playercontroller.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "platform/engine/Engine.h"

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
}
