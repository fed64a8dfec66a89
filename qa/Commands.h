// Registration of the session-script command groups into qa::CommandTable, one file each:
//   CoreCommands.cpp          time, input (teleport included), load, quit, console, scene,
//                             preference assertions
//   RemoteConfigCommands.cpp  served payloads and the switch table
//   AdsConfigCommands.cpp     the ads object, the preload ladder and the ad stage
//   FacadeCommands.cpp        requests through the ads facade, the rewarded interstitial's
//                             countdown panel (registered by RegisterAdsConfigCommands)
//   AdmobCommands.cpp         the simulated AdMob SDK's forced outcomes and events
//   MaxCommands.cpp           the simulated MAX SDK's forced outcomes and events
//   FirebaseCommands.cpp      the simulated Firebase dependency check: its status, a hold
//   SolarCommands.cpp         the simulated SolarEngine init code and attribution (registered
//                             by the analytics group)
//   ShellCommands.cpp         the menu's screens and selections
//   GameplayCommands.cpp      the player's hands
//   StrictCommands.cpp        ad ageing and the ad consent answer
//   ObservationCommands.cpp   console levels and exact lines, diagnostics, prefs, time scale,
//                             and objects: fill, audio, effects, highlight, renderer, transform,
//                             layer
//   BannerCommands.cpp        both networks' banner slots on screen: place, size, a tap
//   AnalyticsCommands.cpp     events and user properties through the analytics wrapper
#pragma once

namespace qa {

void RegisterCoreCommands();
void RegisterRemoteConfigCommands();
void RegisterAdsConfigCommands();
void RegisterFacadeCommands();
void RegisterAdmobCommands();
void RegisterMaxCommands();
void RegisterFirebaseCommands();
void RegisterSolarCommands();
void RegisterShellCommands();
void RegisterGameplayCommands();
void RegisterStrictCommands();
void RegisterObservationCommands();
void RegisterBannerCommands();
void RegisterAnalyticsCommands();

// Every group above (once per process; later calls do nothing).
void RegisterAllCommands();

}  // namespace qa
