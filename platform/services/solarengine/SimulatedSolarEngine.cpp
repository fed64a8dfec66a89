/*
 * Calls are logged as they arrive, while the answers to an initialisation pass through the
 * main-thread queue in two delayed steps: the init result first, then, on success only, the
 * attribution. Pre-initialisation just sets a flag that the later initialisation checks. Scripts
 * stage outcomes in optional members that are cleared once used. Queued lambdas hold a weak token
 * beside `this`, so an answer that falls due after the object is gone does nothing.
 */
#include "platform/services/solarengine/SimulatedSolarEngine.h"

#include <cctype>

#include "platform/engine/Log.h"

namespace services::solarengine {

namespace {
// A key the simulated service accepts: not empty, printable ASCII without spaces.
bool LegalKey(const std::string& key) {
  if (key.empty()) return false;
  // The unsigned type matters: std::isgraph is undefined for negative values, which a plain char
  // can give for bytes above 127. "a b" fails at its space.
  for (unsigned char c : key)
    if (!std::isgraph(c)) return false;
  return true;
}
}  // namespace

SimulatedSolarEngine::SimulatedSolarEngine(engine::MainThreadQueue& queue,
                                           const std::string& analyticsPath,
                                           const ServiceSettings& settings,
                                           std::function<double()> realClock)
    : queue_(queue),
      log_(analyticsPath, std::move(realClock), settings.analyticsFile.maxBytes),
      settings_(settings.solarengine),
      scripted_(settings.scripted) {
  if (!log_.OpenError().empty())
    engine::Console::Diagnostic("solarengine", "analytics file not opened: " + log_.OpenError());
}

Status SimulatedSolarEngine::PreInitSeSdk(const std::string& appKey) {
  bool legal = LegalKey(appKey);
  log_.Write("solarengine", "preinit", "preInitSeSdk", {{"appKeySet", !appKey.empty()}},
             legal ? "" : "illegal app key");
  // Pre-initialisation counts as called even with a bad key: the initialisation then answers
  // "illegal app key", not "pre-initialisation missing".
  preInitialized_ = true;
  if (!legal) {
    engine::Console::Diagnostic("solarengine", "PreInitSeSdk with an illegal app key");
    return Status::Error("illegal app key");
  }
  return Status::Ok();
}

Status SimulatedSolarEngine::InitSeSdk(const std::string& appKey, const SEConfig& config) {
  int code = kInitSuccess;
  // A missing pre-initialisation outranks a bad key: an empty key gives 101 before PreInitSeSdk
  // and 102 after it.
  if (!preInitialized_)
    code = kInitNoPreInit;
  else if (!LegalKey(appKey))
    code = kInitIllegalAppKey;
  // A forced code replaces the computed one even when the checks failed, so forcing 0 with an
  // empty key still initialises. It is consumed at the call, not when the answer is delivered.
  if (forcedInit_) {
    code = *forcedInit_;
    forcedInit_.reset();
  }
  log_.Write("solarengine", "init", "initSeSdk",
             {{"appKeySet", !appKey.empty()},
              {"logEnabled", config.logEnabled},
              {"isDebugModel", config.isDebugModel},
              {"isGDPRArea", config.isGDPRArea},
              {"isCoppaEnabled", config.isCoppaEnabled},
              {"isKidsAppEnabled", config.isKidsAppEnabled},
              {"resultCode", int64_t{code}}});
  initCode_ = code;
  double initDelay = scripted_ ? 0 : settings_.initLatencySeconds;
  double attrDelay = scripted_ ? 0 : settings_.attributionLatencySeconds;
  AliveWeak alive = alive_;
  // Copied because `config` is the caller's object and may be gone when the lambda runs.
  auto initCb = config.initCompletedCallback;
  auto attrCb = config.attributionCallback;
  queue_.PostAfterRealSeconds(initDelay, [this, alive, code, initCb, attrCb, attrDelay] {
    if (alive.expired()) return;
    if (code == kInitSuccess) {
      // Set before initCb runs, so the game's callback already sees Initialized() true. A later
      // failed attempt leaves this flag and the earlier attribution callback as they were.
      initialized_ = true;
      attributionCallback_ = attrCb;
    }
    if (initCb) initCb(code);
    if (code != kInitSuccess) return;
    // This delay starts after initCb returns: with latencies of 2 and 3 seconds, the attribution
    // is due about 5 seconds after the call.
    queue_.PostAfterRealSeconds(attrDelay, [this, alive] {
      if (alive.expired()) return;
      // The attribution as configured, unless a script staged another before it arrived.
      std::pair<int, std::optional<Attribution>> attribution{settings_.attributionCode,
                                                             std::nullopt};
      // Other configured codes carry no record, which Deliver logs as null.
      if (attribution.first == 0)
        attribution.second = Attribution{{"channel", std::string("organic")}};
      if (forcedAttribution_) {
        attribution = *forcedAttribution_;
        forcedAttribution_.reset();
      }
      attributionDelivered_ = true;
      Deliver(attribution.first, attribution.second);
    });
  });
  if (code != kInitSuccess) {
    engine::Console::Diagnostic("solarengine", "InitSeSdk answers code " + std::to_string(code));
  }
  // Ok even for a failure code, which reaches the game only through initCompletedCallback.
  return Status::Ok();
}

void SimulatedSolarEngine::Deliver(int code, const std::optional<Attribution>& record) {
  log_.Write("solarengine", "attribution", "attribution",
             {{"code", int64_t{code}},
              {"record", record ? AnalyticsValue(RawJson{AttributionToText(*record)})
                                : AnalyticsValue(RawJson{"null"})}});
  // Without a callback, the attribution is still logged.
  if (attributionCallback_) attributionCallback_(code, record);
}

bool SimulatedSolarEngine::DeliverAttribution(int code, std::optional<Attribution> record) {
  if (!initialized_) return false;
  AliveWeak alive = alive_;
  // The callback is looked up when this runs, so an initialisation succeeding in between receives
  // the record.
  queue_.Post([this, alive, code, record = std::move(record)] {
    if (!alive.expired()) Deliver(code, record);
  });
  return true;
}

Status SimulatedSolarEngine::TrackAdImpression(const AdImpressionAttributes& a) {
  AnalyticsParams custom;
  for (const auto& [k, v] : a.customProperties) custom.emplace_back(k, ToAnalyticsValue(v));
  log_.Write("solarengine", "ad_impression", "trackAdImpression",
             {{"adNetworkPlatform", a.adNetworkPlatform},
              {"mediationPlatform", a.mediationPlatform},
              {"adNetworkAppID", a.adNetworkAppID},
              {"adNetworkADID", a.adNetworkADID},
              {"adType", int64_t{a.adType}},
              {"ecpm", a.ecpm},
              {"currencyType", a.currencyType},
              {"isRenderSuccess", a.isRenderSuccess},
              {"customProperties", RawJson{JsonEncode(custom)}},
              {"checkId", a.checkId},
              {"initialized", initialized_}});
  // Impressions before initialisation are accepted too; the logged "initialized" value tells them
  // apart.
  return Status::Ok();
}

}  // namespace services::solarengine
