// The program: command line, settings, the engine and its services, the start scene, and the
// headless or windowed run. main() only calls RunProgram.
#pragma once

namespace app {

int RunProgram(int argc, char** argv);

}  // namespace app
