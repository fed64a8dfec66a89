// Registration of the session-script command groups into qa::CommandTable, one file each:
//   CoreCommands.cpp          time, input, console, scene, preference assertions
//   RemoteConfigCommands.cpp  served payloads and the switch table
//   AdsConfigCommands.cpp     the ads object, the preload ladder and the ad stage
//   AdmobCommands.cpp         the simulated AdMob SDK's forced outcomes and events
//   MaxCommands.cpp           the simulated MAX SDK's forced outcomes and events
//   FirebaseCommands.cpp      the simulated Firebase dependency status
//   ShellCommands.cpp         the menu's screens and selections
//   GameplayCommands.cpp      the player's hands
#pragma once

namespace qa {

void RegisterCoreCommands();
void RegisterRemoteConfigCommands();
void RegisterAdsConfigCommands();
void RegisterAdmobCommands();
void RegisterMaxCommands();
void RegisterFirebaseCommands();
void RegisterShellCommands();
void RegisterGameplayCommands();

// Every group above (once per process; later calls do nothing).
void RegisterAllCommands();

}  // namespace qa
