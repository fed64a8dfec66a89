// The one reset of every process-wide static of the game and its front end: the registered
// managers (Instance handles), the facade's ladder and flags, the network managers' pending
// reward actions, the Firebase readiness flags, the consent gate's and its panel's, and the
// first-person input. The test world runs it when it is made and when it goes; a session runs it at
// shutdown, so the next session in the same process starts as a new process would.
#pragma once

struct GameStatics {
  static void ResetAll();
};
