// Forced outcomes and policy draws shared by the simulated ad networks. A forced outcome (from a
// test or a session script) wins over the policy; in scripted mode an unforced load fills at
// once and an unforced show displays. Test unit ids always fill and show in test mode.
// Also the networks' strict rules: the lifetime of a loaded ad, and the minimum interval
// between a unit's failed load and its next load (throttled loads are counted).
#pragma once

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "platform/engine/Log.h"
#include "platform/services/AnalyticsLog.h"
#include "platform/services/ServiceSettings.h"

namespace services {

struct LoadOutcome {
  bool fill = true;
  std::string error = "No fill.";  // the load-failed error text when !fill
  double latencySeconds = 0;       // real seconds until the outcome is delivered
  double ecpm = -1;                // eCPM of the loaded ad; < 0 = drawn from the policy
  std::string networkName;         // MAX: the serving network; empty = drawn
  static LoadOutcome Fill(double ecpm = -1, double latency = 0) {
    LoadOutcome o;
    o.ecpm = ecpm;
    o.latencySeconds = latency;
    return o;
  }
  static LoadOutcome NoFill(std::string error = "No fill.", double latency = 0) {
    LoadOutcome o;
    o.fill = false;
    o.error = std::move(error);
    o.latencySeconds = latency;
    return o;
  }
};

struct ShowOutcome {
  bool shown = true;
  std::string error = "Simulated display failure.";  // failed-to-show text when !shown
  static ShowOutcome Fail(std::string error) { return {false, std::move(error)}; }
};

// What a network was told of the player's consent (unset: never asked), and its lines in the
// analytics file: one per change of the answer and, once answered, one per served ad.
class ConsentRecord {
 public:
  explicit ConsentRecord(const char* network) : network_(network) {}
  void SetLog(AnalyticsLog* log) { log_ = log; }
  std::optional<bool> Value() const { return granted_; }
  bool NonPersonalized() const { return granted_ && !*granted_; }
  void Set(bool granted) {  // the same answer again changes nothing and writes nothing
    if (granted_ == granted) return;
    granted_ = granted;
    engine::Console::Diagnostic(
        network_, std::string("user consent ") +
                      (granted ? "granted: personalised ads" : "rejected: non-personalised ads"));
    if (log_) log_->Write(network_, "consent", granted ? "granted" : "denied", {});
  }
  void Served(AdFormat f, const std::string& maskedId) const {
    if (!granted_ || !log_) return;
    log_->Write(network_, "ad_served", AdFormatName(f),
                {{"ad_unit", maskedId}, {"non_personalized", NonPersonalized()}});
  }

 private:
  const char* network_;
  std::optional<bool> granted_;
  AnalyticsLog* log_ = nullptr;
};

class AdOutcomes {
 public:
  AdOutcomes(const NetworkSettings& network, bool scripted, bool testMode, uint64_t seed)
      : network_(network), scripted_(scripted), testMode_(testMode), rng_(seed) {}

  void ForceNextLoad(AdFormat f, LoadOutcome o) { loads_[Index(f)].push_back(std::move(o)); }
  void ForceNextShow(AdFormat f, ShowOutcome o) { shows_[Index(f)].push_back(std::move(o)); }
  void SetScripted(bool on) { scripted_ = on; }
  bool Scripted() const { return scripted_; }
  size_t ForcedLoadsPending(AdFormat f) const { return loads_[Index(f)].size(); }
  size_t ForcedShowsPending(AdFormat f) const { return shows_[Index(f)].size(); }

  LoadOutcome NextLoad(AdFormat f, bool testUnit) {
    auto& q = loads_[Index(f)];
    LoadOutcome o;
    if (!q.empty()) {
      o = q.front();
      q.pop_front();
    } else if (!scripted_) {
      const FormatPolicy& p = network_.Policy(f);
      o.latencySeconds = Uniform(p.loadLatencyMinSeconds, p.loadLatencyMaxSeconds);
      o.fill = (testMode_ && testUnit) || Chance(p.fillRate);
    }
    if (o.ecpm < 0) o.ecpm = Ecpm(f);
    if (o.networkName.empty()) o.networkName = NetworkName();
    return o;
  }

  ShowOutcome NextShow(AdFormat f, bool testUnit) {
    auto& q = shows_[Index(f)];
    if (!q.empty()) {
      ShowOutcome o = q.front();
      q.pop_front();
      return o;
    }
    ShowOutcome o;
    if (!scripted_ && !(testMode_ && testUnit))
      o.shown = !Chance(network_.Policy(f).showFailureRate);
    return o;
  }

  double Ecpm(AdFormat f) {
    const FormatPolicy& p = network_.Policy(f);
    if (scripted_) return (p.ecpmMin + p.ecpmMax) / 2;
    return Uniform(p.ecpmMin, p.ecpmMax);
  }
  // Self-closing time of a full-screen ad; 0 in scripted mode (finished by hand).
  double Duration(AdFormat f) const { return scripted_ ? 0 : network_.Policy(f).adDurationSeconds; }
  double Refresh(AdFormat f) const { return scripted_ ? 0 : network_.Policy(f).refreshSeconds; }
  double InitLatency() const { return scripted_ ? 0 : network_.initLatencySeconds; }

  // True when an ad of the format loaded at `loadedAt` has outlived its lifetime at `now`
  // (the main-thread queue's clock). Scripted mode too: scripts age ads on purpose.
  bool Expired(AdFormat f, double loadedAt, double now) const {
    double lifetime = network_.Policy(f).expirySeconds;
    return lifetime > 0 && now - loadedAt >= lifetime;
  }

  // Load throttling. A unit whose last load failed may not load again within the network's
  // minimum interval of that failure: Throttled answers true (and counts it) for such a
  // request, which the network then refuses without making it. LoadFinished records the
  // outcome of a load that was made.
  bool Throttled(AdFormat f, const std::string& unitId, double now) {
    double interval = network_.failedLoadMinIntervalSeconds;
    if (interval <= 0) return false;
    auto it = lastFailure_.find({Index(f), unitId});
    if (it == lastFailure_.end() || now - it->second >= interval) return false;
    ++throttled_;
    return true;
  }
  double ThrottleWaitSeconds(AdFormat f, const std::string& unitId, double now) const {
    auto it = lastFailure_.find({Index(f), unitId});
    if (it == lastFailure_.end()) return 0;
    return network_.failedLoadMinIntervalSeconds - (now - it->second);
  }
  void LoadFinished(AdFormat f, const std::string& unitId, double now, bool filled) {
    if (network_.failedLoadMinIntervalSeconds <= 0) return;
    if (filled)
      lastFailure_.erase({Index(f), unitId});
    else
      lastFailure_[{Index(f), unitId}] = now;
  }
  uint64_t ThrottledLoads() const { return throttled_; }
  // The diagnostic line of a throttled request (counted already by Throttled).
  std::string ThrottleNote(AdFormat f, const std::string& unitId, const std::string& maskedId,
                           double now) const {
    double wait = ThrottleWaitSeconds(f, unitId, now);
    return std::string(AdFormatName(f)) + " load throttled (" + maskedId + "), " +
           std::to_string(throttled_) + " throttled so far; next request allowed in " +
           std::to_string(static_cast<int64_t>(std::ceil(wait))) + " s";
  }

 private:
  static size_t Index(AdFormat f) { return static_cast<size_t>(f); }
  double Uniform(double a, double b) {
    if (b <= a) return a;
    return std::uniform_real_distribution<double>(a, b)(rng_);
  }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  std::string NetworkName() {
    if (network_.networkNames.empty()) return {};
    if (scripted_) return network_.networkNames.front();
    size_t i = std::uniform_int_distribution<size_t>(0, network_.networkNames.size() - 1)(rng_);
    return network_.networkNames[i];
  }

  NetworkSettings network_;
  bool scripted_;
  bool testMode_;
  std::mt19937_64 rng_;
  std::array<std::deque<LoadOutcome>, 6> loads_;
  std::array<std::deque<ShowOutcome>, 6> shows_;
  std::map<std::pair<size_t, std::string>, double> lastFailure_;  // unit -> time of its failure
  uint64_t throttled_ = 0;
};

}  // namespace services
