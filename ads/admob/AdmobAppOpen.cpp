// AdmobAdsManager: the two app-open slots, Start and Resume, each with its own unit id, held ad
// and load flag. A slot is loaded at initialisation, shown on request (whatever it holds; the
// callers decide whether an app-open may show), and emptied and loaded again after its ad has
// closed or failed to show. The slots never exchange ads. While a slot's ad is on screen, a new
// show or load request for that slot leaves it alone, so its closed notification still comes.
#include <string>

#include "ads/AdsConfigManager.h"
#include "ads/BindNotification.h"
#include "ads/admob/AdmobAdsManager.h"
#include "platform/engine/Log.h"

using engine::Console;
using services::admob::AdError;
using services::admob::AppOpenAd;

namespace {
struct Slot {
  const std::optional<std::string>& id;
  std::shared_ptr<AppOpenAd>& ad;
  bool& loading;
  bool& onScreen;
};
Slot SlotOf(AdmobAdsManager& m, AdmobAdsManager::AppOpenType type) {
  if (type == AdmobAdsManager::AppOpenType::Start)
    return {m.openAppAdsId1, m.startAppOpenAd, m.isStartLoading, m.isStartOnScreen};
  return {m.openAppAdsId2, m.resumeAppOpenAd, m.isResumeLoading, m.isResumeOnScreen};
}
}  // namespace

void AdmobAdsManager::LoadAppOpenAd(AppOpenType type) {
  if (!IsInternetAvailable()) return;
  Slot slot = SlotOf(*this, type);
  if (!slot.id || slot.id->empty()) return;
  if (slot.loading) return;
  // The ad on screen is not replaced (its load completion would destroy it under the player);
  // its close or failed show loads the slot again.
  if (slot.onScreen) return;
  services::admob::AdmobSdk* sdk = Sdk();
  if (!sdk) return;
  slot.loading = true;
  Console::Log(std::string("Loading AppOpen : ") + AppOpenTypeName(type));
  sdk->LoadAppOpenAd(
      *slot.id, {},
      [self = HandleAs<AdmobAdsManager>(), type](std::shared_ptr<AppOpenAd> ad,
                                                 std::optional<AdError> error) {
        if (!self) {
          if (ad) ad->Destroy();
          return;
        }
        Slot s = SlotOf(*self, type);
        s.loading = false;
        if (!ad || error) {
          Console::Log("AppOpen Load Failed : " + (error ? error->ToString() : std::string()));
          return;
        }
        if (s.onScreen) {
          // A load asked for before the held ad was shown: the ad on screen stays; its close
          // loads the slot again.
          ad->Destroy();
          return;
        }
        Console::Log(std::string("AppOpen Loaded : ") + AppOpenTypeName(type));
        if (s.ad) s.ad->Destroy();
        s.ad = ad;
        self->RegisterAppOpenEvents(ad, type);
      });
}

void AdmobAdsManager::PreloadAllAppOpenAds() {
  LoadAppOpenAd(AppOpenType::Start);
  LoadAppOpenAd(AppOpenType::Resume);
}

void AdmobAdsManager::ShowAppOpen(AppOpenType type) {
  Console::Log(std::string("Trying to show AppOpen : ") + AppOpenTypeName(type));
  Slot slot = SlotOf(*this, type);
  if (slot.onScreen) return;  // showing it again would fail and drop the ad being watched
  if (slot.ad) {
    slot.onScreen = true;
    slot.ad->Show();  // stays in the slot until it closes or fails to show
    return;
  }
  Console::Log(type == AppOpenType::Start ? "Start AppOpen Not Ready" : "Resume AppOpen Not Ready");
  LoadAppOpenAd(type);
}

void AdmobAdsManager::Showappopenstart() { ShowAppOpen(AppOpenType::Start); }

void AdmobAdsManager::RegisterAppOpenEvents(const std::shared_ptr<AppOpenAd>& ad,
                                            AppOpenType type) {
  auto self = HandleAs<AdmobAdsManager>();
  std::weak_ptr<AppOpenAd> weak = ad;
  // Empties the slot only while it still holds this ad (a newer load may have replaced it).
  auto drop = [self, weak, type] {
    std::shared_ptr<AppOpenAd> mine = weak.lock();
    if (mine) mine->Destroy();
    Slot s = SlotOf(*self, type);
    if (s.ad == mine) {
      s.ad.reset();
      s.onScreen = false;
    }
    self->LoadAppOpenAd(type);
  };
  BindNotification(*this, ad->OnAdFullScreenContentOpened, [type](AdmobAdsManager&) {
    Console::Log(std::string("AppOpen Opened : ") + AppOpenTypeName(type));
  });
  BindNotification(*this, ad->OnAdFullScreenContentClosed, [type, drop](AdmobAdsManager&) {
    Console::Log(std::string("AppOpen Closed : ") + AppOpenTypeName(type));
    if (auto config = AdsConfigManager::Instance) config->skipAppOpenOnce = true;
    drop();
  });
  BindNotification(*this, ad->OnAdFullScreenContentFailed,
                   [drop](AdmobAdsManager&, const AdError& error) {
                     Console::Log("AppOpen Failed To Show : " + error.ToString());
                     drop();
                   });
}
