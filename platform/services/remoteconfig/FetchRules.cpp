/*
 * Decides when a fetch may use the network and converts the cache record to and from JSON text.
 * Decide reports an action without marking a request as running, so after Request the caller calls
 * RequestStarted and later RequestSucceeded or RequestFailed; until one of those two runs, Decide
 * answers Join. A record's age is measured on the wall clock, because its time stamp is stored
 * with the payload, while the retry time uses the process's real clock.
 */
#include "platform/services/remoteconfig/FetchRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>

namespace services::remoteconfig {

using nlohmann::json;

namespace {
constexpr const char* kCacheFormat = "needlehunt-remote-config-cache-1";
}

std::string EncodeCache(const CacheRecord& r) {
  json j = json::object();
  j["format"] = kCacheFormat;
  j["url"] = r.url;
  j["etag"] = r.etag;
  j["lastModified"] = r.lastModified;
  j["fetchedAt"] = r.fetchedAtUnixSeconds;
  j["maxAge"] = r.maxAgeSeconds;
  j["payload"] = json::parse(r.payload, nullptr, false);
  return j.dump();
}

bool DecodeCache(const std::string& text, CacheRecord& out, std::string& error) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the cache is not a JSON object";
    return false;
  }
  CacheRecord r;
  if (!j.contains("format")) {  // the payload object alone, as older builds wrote it
    r.payload = j.dump();
    out = std::move(r);
    return true;
  }
  // A missing or mistyped field reads as empty or 0 and does not reject the payload; a fetchedAt
  // of 0 makes Decide treat the record as stale.
  auto text_of = [&j](const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  auto number_of = [&j](const char* key) {
    return j.contains(key) && j[key].is_number() ? j[key].get<double>() : 0.0;
  };
  if (j["format"] != kCacheFormat || !j.contains("payload") || !j["payload"].is_object()) {
    error = "the cache has an unknown form";
    return false;
  }
  r.payload = j["payload"].dump();
  r.url = text_of("url");
  r.etag = text_of("etag");
  r.lastModified = text_of("lastModified");
  r.fetchedAtUnixSeconds = number_of("fetchedAt");
  r.maxAgeSeconds = std::max(0.0, number_of("maxAge"));
  out = std::move(r);
  return true;
}

double ParseMaxAge(const std::string& cacheControl) {
  std::string lower;
  for (char c : cacheControl)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("no-cache") != std::string::npos || lower.find("no-store") != std::string::npos)
    return 0;
  size_t at = lower.find("max-age=");
  if (at == std::string::npos) return 0;
  at += 8;
  double seconds = 0;
  size_t digits = 0;
  // At most ten digits are read, so the result stays at or below 9999999999; "public, max-age=300"
  // gives 300.
  while (at < lower.size() && std::isdigit(static_cast<unsigned char>(lower[at])) && digits < 10) {
    seconds = seconds * 10 + (lower[at++] - '0');
    ++digits;
  }
  return digits ? seconds : 0;
}

FetchRules::FetchRules(FetchRuleSettings settings)
    : settings_(settings), rng_(settings.seed ^ 0x72656d6f7465ULL) {}

double FetchRules::FreshSeconds(const CacheRecord& record) const {
  return std::max(settings_.minimumIntervalSeconds, record.maxAgeSeconds);
}

FetchRules::Action FetchRules::Decide(double wallNow, double realNow, const CacheRecord* cache,
                                      const std::string& url) {
  // Join is answered before the force mark is cleared, so a ForceNext made during a running
  // request still applies to the Decide after it.
  if (inFlight_) return Action::Join;
  bool forced = settings_.forceNetwork || forceNext_;
  forceNext_ = false;
  if (forced) return Action::Request;
  if (cache && cache->url == url && cache->fetchedAtUnixSeconds > 0) {
    double age = wallNow - cache->fetchedAtUnixSeconds;
    // A clock set back (age below 0) does not make a record fresh for ever.
    if (age >= 0 && age < FreshSeconds(*cache)) return Action::FromCache;
  }
  if (realNow < retryAt_) return Action::BackingOff;
  return Action::Request;
}

void FetchRules::RequestSucceeded() {
  inFlight_ = false;
  failures_ = 0;
  retryAt_ = 0;
}

void FetchRules::RequestFailed(double realNow) {
  inFlight_ = false;
  ++failures_;
  if (settings_.backoffMaxSeconds <= 0) return;
  // With bounds of 2 and 60 seconds, failures 1, 2 and 3 give 2, 4 and 8, and the sixth gives 64,
  // cut to 60.
  double base = settings_.backoffMinSeconds * std::pow(2.0, std::min(failures_ - 1, 30));
  base = std::clamp(base, 0.0, settings_.backoffMaxSeconds);
  // Half the delay fixed, half drawn: installs that failed together retry apart.
  std::uniform_real_distribution<double> jitter(0.5, 1.0);
  retryAt_ = realNow + base * jitter(rng_);
}

}  // namespace services::remoteconfig
