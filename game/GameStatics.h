// The one reset of every process-wide static of the game and its front end: the registered
// managers (Instance handles), the facade's ladder and flags, the network managers' pending
// reward actions, the Firebase readiness flags, the consent gate's and its panel's, and the
// first-person input, the engine given to the ads facade. The test world runs it when it is made
// and when it goes; a session runs it at shutdown, so the next session in the same process starts
// as a new process would.
#pragma once

namespace engine {
class Engine;
}

struct GameStatics {
  static void ResetAll();
  // Hands a session's engine to the process-wide parts that need one (the ads facade), once,
  // before its start scene loads. ResetAll forgets it.
  static void UseEngine(engine::Engine& engine);
};
