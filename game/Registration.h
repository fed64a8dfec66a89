// The one list of every component the game's scenes may name: the engine's, physics', the
// display-free front end's and each game folder's. The program, the stub program and the test
// world all register through it (once per process; later calls do nothing).
#pragma once

void RegisterGameComponents();
