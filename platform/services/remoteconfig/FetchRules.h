// When a remote configuration fetch goes to the network, without any transport or file: the
// cache record kept with the payload (its validators and age), the minimum fetch interval and
// Cache-Control max-age, a forced fetch, joining the request in flight, and the retry backoff
// with jitter after failures. Shared by every transport; docs/live-ops.md gives the rules.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace services::remoteconfig {

// The last good payload and what the server said about it. Written as one JSON file.
struct CacheRecord {
  std::string payload;              // the checked JSON object, re-serialised (never raw bytes)
  std::string url;                  // the source it came from; validators apply to it only
  std::string etag;                 // ETag of the reply, sent back as If-None-Match
  std::string lastModified;         // Last-Modified of the reply, sent back as If-Modified-Since
  double fetchedAtUnixSeconds = 0;  // wall-clock time of the last good reply (200 or 304)
  double maxAgeSeconds = 0;         // Cache-Control max-age of that reply (0: none)
};
std::string EncodeCache(const CacheRecord& record);
// Reads a cache file; a file of the older form (the payload object alone) gives a record with
// no validators. False with `error` when the text is neither.
bool DecodeCache(const std::string& text, CacheRecord& out, std::string& error);

// Cache-Control's max-age in seconds (0 when absent, "no-cache"/"no-store" or malformed).
double ParseMaxAge(const std::string& cacheControl);

struct FetchRuleSettings {
  double minimumIntervalSeconds = 0;  // a good reply younger than this is served from the cache
  bool forceNetwork = false;          // every fetch goes to the network (QA)
  double backoffMinSeconds = 0;       // first retry delay bound after a failed request
  double backoffMaxSeconds = 0;       // the delay doubles per failure up to this bound
  uint64_t seed = 1;                  // seeds the jitter
};

class FetchRules {
 public:
  enum class Action {
    Join,        // a request is in flight: wait for its result
    FromCache,   // the cached payload is fresh: no request
    BackingOff,  // the last request failed and the retry time has not come: fail at once
    Request,     // ask the network (conditionally when `cache` is from the same URL)
  };
  explicit FetchRules(FetchRuleSettings settings);

  // What to do with a fetch asked at `wallNow` (Unix seconds) / `realNow` (the process's real
  // clock, seconds). `cache` is the record on disk, if any.
  Action Decide(double wallNow, double realNow, const CacheRecord* cache, const std::string& url);
  void RequestStarted() { inFlight_ = true; }
  void RequestSucceeded();
  void RequestFailed(double realNow);  // schedules the next allowed request
  void ForceNext() { forceNext_ = true; }

  bool InFlight() const { return inFlight_; }
  double RetryAt() const { return retryAt_; }  // real-clock seconds; 0 = any time
  int ConsecutiveFailures() const { return failures_; }
  // Seconds for which a record stays fresh: the longer of the interval and its max-age.
  double FreshSeconds(const CacheRecord& record) const;

 private:
  FetchRuleSettings settings_;
  bool inFlight_ = false;
  bool forceNext_ = false;
  int failures_ = 0;
  double retryAt_ = 0;
  std::mt19937_64 rng_;
};

}  // namespace services::remoteconfig
