// The player's answer to the ad consent question and the gate it puts before the ads. The
// operator setting "ads.consent.required" (or the ads object's consentRequired) turns the gate
// on; off, nothing changes and no answer is asked for. On, no ad network is initialised and no
// ad is requested until the player has answered; the answer is kept in the prefs under
// "AdsConsent" (1 granted, 0 denied), passed to both networks (denied = non-personalised ads)
// and may be changed at any time. The question's panel is shell's ConsentPanel; this is the
// state and the gate only.
#pragma once

#include <string>

#include "platform/services/ServiceCommon.h"

namespace engine {
class Engine;
}

enum class ConsentState { Unknown, Granted, Denied };

class AdsConsent {
 public:
  static constexpr const char* kPrefsKey = "AdsConsent";

  static const char* StateName(ConsentState state);   // "unknown", "granted", "denied"
  static ConsentState State(engine::Engine& engine);  // as stored in the prefs
  static bool Required(engine::Engine& engine);
  // The gate is on and the player has not answered yet: the panel asks.
  static bool NeedsAnswer(engine::Engine& engine) {
    return Required(engine) && State(engine) == ConsentState::Unknown;
  }
  // Called by each network manager before it initialises its SDK: false while the answer is
  // awaited (one console line the first time); with the gate on and an answer, that answer is
  // passed to both networks first.
  static bool AdsMayStart(engine::Engine& engine);
  // The player's answer: stored and saved, passed to both networks, and the ads that waited
  // for it are started.
  static void Answer(engine::Engine& engine, bool granted);
  // Forgets the answer (the next launch asks again; ads already started go on).
  static void Reset(engine::Engine& engine);
  // The privacy policy's address: "ads.consent.privacyUrl", else "game.privacyUrl".
  static std::string PrivacyPolicyUrl(engine::Engine& engine);

  // Every change of the stored answer (the panel and the settings screen follow it).
  static services::Signal<ConsentState>& Changed();
  static void ResetStatics();  // tests

 private:
  static void PassToNetworks(engine::Engine& engine, bool granted);
};
