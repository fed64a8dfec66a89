/*
 * Clears the static state of the configuration, analytics, ads, shell, gameplay and first-person
 * input classes by calling each one's own reset, and passes a session's engine on to the ads
 * facade.
 */
#include "game/GameStatics.h"

#include "ads/AdsConfigManager.h"
#include "ads/AdsConsent.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "analytics/FirebaseAnalytics.h"
#include "gameplay/UIManager.h"
#include "platform/render/FirstPersonController.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "shell/ConsentPanel.h"
#include "shell/SoundManager.h"

void GameStatics::ResetAll() {
  RemoteConfigManager::ResetStatics();
  FirebaseAnalytics::ResetStatics();
  Kova_AdsManager::ResetStatics();
  AdmobAdsManager::ResetStatics();
  MaxMediationManager::ResetStatics();
  AdsConfigManager::ResetStatics();
  AdsConsent::ResetStatics();
  ConsentPanel::Instance.Reset();
  SoundManager::ResetStatics();
  UIManager::ResetStatics();
  render::FirstPersonController::ResetStatics();
}

// Passed by address, so the engine has to stay alive until ResetAll drops it.
void GameStatics::UseEngine(engine::Engine& engine) { Kova_AdsManager::UseEngine(&engine); }
