/*
 * Reads and writes the player's consent answer in the prefs and decides from it whether ads may
 * start. The prefs hold the only copy, so each query reads them afresh; the one thing remembered
 * here is whether the waiting message was logged. AdsMayStart turns a start away while the answer
 * is unknown, and the first Answer given with the gate on then starts a network manager itself.
 */
#include "ads/AdsConsent.h"

#include "ads/AdsConfigManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/Settings.h"
#include "platform/services/admob/AdmobSdk.h"
#include "platform/services/max/MaxSdk.h"

using engine::Console;

namespace {
// Keeps repeated start attempts from repeating the waiting line; a first answer or ResetStatics
// clears it.
bool waitingLogged = false;
}

const char* AdsConsent::StateName(ConsentState state) {
  switch (state) {
    case ConsentState::Granted:
      return "granted";
    case ConsentState::Denied:
      return "denied";
    case ConsentState::Unknown:
      break;
  }
  return "unknown";
}

ConsentState AdsConsent::State(engine::Engine& engine) {
  const engine::Prefs& prefs = engine.GetPrefs();
  // A missing key means unanswered. Once the key exists, 1 reads as Granted and every other value
  // as Denied.
  if (!prefs.HasKey(kPrefsKey)) return ConsentState::Unknown;
  return prefs.GetInt(kPrefsKey, 0) == 1 ? ConsentState::Granted : ConsentState::Denied;
}

bool AdsConsent::Required(engine::Engine& engine) {
  // While a config object exists its field decides alone; the setting is read only without one.
  if (auto config = AdsConfigManager::Instance) return config->consentRequired;
  return engine.GetSettings().Bool("ads.consent.required", false);
}

bool AdsConsent::AdsMayStart(engine::Engine& engine) {
  if (!Required(engine)) return true;
  ConsentState state = State(engine);
  if (state == ConsentState::Unknown) {
    if (!waitingLogged) Console::Log("Ads wait for the player's consent");
    waitingLogged = true;
    return false;
  }
  PassToNetworks(engine, state == ConsentState::Granted);
  return true;
}

void AdsConsent::PassToNetworks(engine::Engine& engine, bool granted) {
  if (auto* admob = engine.Services().Get<services::admob::AdmobSdk>())
    admob->SetUserConsent(granted);
  if (auto* max = engine.Services().Get<services::max::MaxSdk>()) max->SetHasUserConsent(granted);
}

void AdsConsent::Answer(engine::Engine& engine, bool granted) {
  // Must be read before SetInt, which ends the Unknown state.
  bool first = State(engine) == ConsentState::Unknown;
  engine.GetPrefs().SetInt(kPrefsKey, granted ? 1 : 0);
  engine.GetPrefs().Save();
  Console::Log(std::string("Ads consent ") + (granted ? "granted" : "denied"));
  PassToNetworks(engine, granted);
  // Listeners run after the answer is saved and passed on, but before a waiting network is
  // started.
  Changed().Emit(granted ? ConsentState::Granted : ConsentState::Denied);
  if (!first || !Required(engine)) return;
  // The networks waited for this answer: start them now (MAX first; it starts AdMob).
  waitingLogged = false;
  // The AdMob branch is reached only when there is no MAX manager or MAX is already initialised.
  if (auto max = MaxMediationManager::Instance(&engine); max && !max->isMaxSdkInitialized) {
    max->InitializeAds();
  } else if (auto admob = AdmobAdsManager::Instance(&engine); admob && !admob->isAdmobInitialized) {
    admob->InitializeAds();
  }
}

void AdsConsent::Reset(engine::Engine& engine) {
  engine.GetPrefs().DeleteKey(kPrefsKey);
  engine.GetPrefs().Save();
  Console::Log("Ads consent reset");
  Changed().Emit(ConsentState::Unknown);
}

std::string AdsConsent::PrivacyPolicyUrl(engine::Engine& engine) {
  const engine::Settings& s = engine.GetSettings();
  std::string url;
  if (auto config = AdsConfigManager::Instance) url = config->privacyPolicyUrl;
  if (url.empty()) url = s.String("ads.consent.privacyUrl", "");
  if (url.empty()) url = s.String("game.privacyUrl", "");
  return url;
}

services::Signal<ConsentState>& AdsConsent::Changed() {
  static services::Signal<ConsentState> signal;
  return signal;
}

void AdsConsent::ResetStatics() {
  Changed().DisconnectAll();
  waitingLogged = false;
}
