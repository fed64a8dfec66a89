// Settings of every service simulation (the "services" section of data/settings.json): seed,
// scripted mode, test mode, per-network per-format ad policies, the Firebase dependency status,
// SolarEngine timings and the remote configuration source. Parsed in ServiceSettings.cpp; each
// field's default below is what an absent key means. Plain data, no dependencies.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/ServiceCommon.h"

namespace services {

// How one ad format behaves in the simulation. Times are real seconds.
struct FormatPolicy {
  double fillRate = 0.9;               // chance 0..1 that a load fills
  double loadLatencyMinSeconds = 0.3;  // load latency drawn uniformly from [min, max]
  double loadLatencyMaxSeconds = 1.5;
  double showFailureRate = 0.0;    // chance 0..1 that a show fails to display
  double adDurationSeconds = 5.0;  // how long a full-screen ad stays up by itself
  double ecpmMin = 0.5;            // eCPM (USD per 1000 impressions) drawn from [min, max]
  double ecpmMax = 4.0;
  double refreshSeconds = 0.0;  // banner/MREC refresh period; 0 = no refresh
  double expirySeconds = 0.0;   // a loaded full-screen ad older than this fails to
                                // show; 0 = never expires (banners refresh instead)
};

// Policies of one network, indexed by AdFormat (formats a network lacks are unused).
struct NetworkSettings {
  std::array<FormatPolicy, 6> formats{};
  double initLatencySeconds = 0.5;          // initialise -> completion / ready
  std::vector<std::string> networkNames{};  // MAX: networks that may serve; AdMob: unused
  // After a failed load, a unit's next load sooner than this is refused as throttled without
  // a request; 0 = off (every retry is made when the game asks).
  double failedLoadMinIntervalSeconds = 0.0;
  FormatPolicy& Policy(AdFormat f) { return formats[static_cast<size_t>(f)]; }
  const FormatPolicy& Policy(AdFormat f) const { return formats[static_cast<size_t>(f)]; }
};

struct FirebaseSettings {
  std::string dependencyStatus = "Available";  // a DependencyStatus name
  double checkLatencySeconds = 0.2;            // worker-thread delay before the completion
};

struct SolarEngineSettings {
  double initLatencySeconds = 0.3;         // init -> init callback
  double attributionLatencySeconds = 1.0;  // init callback -> attribution callback
  int attributionCode = 0;                 // code the attribution callback reports
};

struct RemoteConfigSettings {
  std::string url;                      // file:///abs/path.json, http:// or https://; empty = none
  double connectTimeoutSeconds = 5;     // libcurl connect timeout (at most 60)
  double totalTimeoutSeconds = 10;      // libcurl whole-transfer timeout (at most 60)
  double lowSpeedBytesPerSecond = 256;  // a reply slower than this ...
  double lowSpeedSeconds = 5;           // ... for this long is abandoned (0 bytes/s: no limit)
  int64_t maxPayloadBytes = 65536;      // larger payloads are a failed fetch
  double signInLatencySeconds = 0.1;    // initialise / sign-in completion delay
  // A good reply younger than this is served from the cache without a request. Negative: by
  // the ads mode (0 in test mode, 12 hours in live mode), resolved when the settings are read.
  double minimumFetchIntervalSeconds = -1;
  bool forceNetworkFetch = false;       // every fetch asks the network (QA)
  double retryBackoffMinSeconds = 5;    // after a failed request, no new one for 2.5..5 s,
  double retryBackoffMaxSeconds = 600;  // doubling per failure up to this bound (0: no backoff)
  std::string language;                 // device.language of conditions; empty: from LANG / LC_ALL
  std::string country;                  // device.country of conditions; empty: from LANG / LC_ALL
  std::vector<std::pair<std::string, std::string>> userProperties{};  // app.userProperty[...]
};

struct AnalyticsFileSettings {
  int64_t maxBytes = 4 << 20;  // the file is rotated (one old file kept, ".1") at this size
};
constexpr double kLiveMinimumFetchIntervalSeconds = 12 * 3600.0;

struct ServiceSettings {
  uint64_t seed = 1;      // seeds every simulation's std::mt19937_64 (each mixes in its own salt)
  bool scripted = false;  // scripted mode: no randomness, zero latency, no self-closing ads
  bool testMode = true;   // the networks' published test unit ids always fill and show
  NetworkSettings admob = DefaultAdmob();
  NetworkSettings max = DefaultMax();
  FirebaseSettings firebase{};
  SolarEngineSettings solarengine{};
  RemoteConfigSettings remoteConfig{};
  AnalyticsFileSettings analyticsFile{};

  static NetworkSettings DefaultAdmob();
  static NetworkSettings DefaultMax();
};

// Reads the "services" object over the defaults in `out`. Unknown keys, wrong types and values
// out of range are errors; `error` then names the JSON path ("services.max.formats.banner.fillRate:
// ...") and `out` is left unchanged.
bool ParseServiceSettings(const nlohmann::json& services, ServiceSettings& out, std::string& error);

}  // namespace services
