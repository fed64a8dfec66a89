#include "game/GameStatics.h"

#include "ads/AdsConfigManager.h"
#include "ads/Kova_AdsManager.h"
#include "ads/admob/AdmobAdsManager.h"
#include "ads/max/MaxMediationManager.h"
#include "analytics/FirebaseAnalytics.h"
#include "gameplay/UIManager.h"
#include "platform/render/FirstPersonController.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "shell/SoundManager.h"

void GameStatics::ResetAll() {
  RemoteConfigManager::ResetStatics();
  FirebaseAnalytics::ResetStatics();
  Kova_AdsManager::ResetStatics();
  AdmobAdsManager::ResetStatics();
  MaxMediationManager::ResetStatics();
  AdsConfigManager::ResetStatics();
  SoundManager::ResetStatics();
  UIManager::ResetStatics();
  render::FirstPersonController::ResetStatics();
}
