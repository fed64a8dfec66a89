// The session report (--report FILE.html): watches one run from the program's side and writes
// one self-contained HTML page at its end: a timeline with a lane per ad network and format
// (loads asked, fills, failures with their error, shows, closes, paid events) over the run's
// real time, the preload ladder and the remote switches over time (which fetch set what),
// counts and sums per network and format, the loads the networks throttled, the analytics
// service's violations, the remote configuration's request counters and the conditions that
// held at each evaluation, and every console warning and error with its time.
// It observes only: the simulated networks' activity signals and throttle counters, the remote
// configuration service's fetch and conditions notifications and its counters, the analytics
// simulation's violation notification, the switch table and the ladder (read after every
// frame), and the console capture. Nothing in the game knows it exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/services/AdActivity.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"

namespace engine {
class Engine;
}

namespace app {

class ServiceHub;

class SessionReport {
 public:
  struct AdEvent {
    double time = 0;  // real seconds since the start
    services::AdActivity activity;
  };
  struct LadderStep {
    double time = 0;
    int value = 0;
  };
  struct Fetch {
    double time = 0;
    std::string origin;  // "remote", "cached"
  };
  struct SwitchChange {
    double time = 0;
    std::string name;
    std::string from, to;  // "" for the first reading
    std::string source;    // "start", "fetch N (origin)", "game"
  };
  struct Violation {
    double time = 0;
    std::string text;  // the analytics service's diagnostic text
  };
  struct ConditionsHeld {
    double time = 0;
    std::vector<std::string> names;  // in the template's order; empty when none held
  };
  // Counts and sums of one network and format.
  struct Totals {
    int requests = 0, fills = 0, failures = 0, shows = 0, showFailures = 0, impressions = 0;
    double revenueUsd = 0;
    double FillRate() const { return requests ? static_cast<double>(fills) / requests : 0; }
    double AverageEcpm() const { return impressions ? revenueUsd * 1000 / impressions : 0; }
  };

  // Starts watching `engine` and the services of `hub`; console lines from index
  // `consoleFrom` on (the program's first line) are read.
  SessionReport(engine::Engine& engine, ServiceHub& hub, size_t consoleFrom);
  ~SessionReport();
  SessionReport(const SessionReport&) = delete;
  SessionReport& operator=(const SessionReport&) = delete;

  void Observe();  // after every frame: ladder, switches, new console lines
  // Ends the watching of the services (call before they go); console lines printed later (the
  // quit hooks) are still read by Write.
  void Detach();
  // Writes the page (temporary file, then rename). False with `error` when it cannot.
  bool Write(const std::string& path, std::string& error);

  // What was seen (tests).
  const std::vector<AdEvent>& AdEvents() const { return ads_; }
  std::map<std::string, Totals> TotalsByLane() const;  // key "network format"
  const std::vector<Violation>& Violations() const { return violations_; }
  const std::vector<ConditionsHeld>& Conditions() const { return conditions_; }
  static std::string LaneName(const std::string& network, services::AdFormat format);
  std::string Html() const;

 private:
  void ReadConsole();
  void ReadSwitches(const std::string& source);
  void ReadCounters();  // throttled loads, violations, remote counters: the latest values

  engine::Engine* engine_;
  ServiceHub* hub_;
  int admobTap_ = 0, maxTap_ = 0, fetchTap_ = 0, conditionsTap_ = 0, violationTap_ = 0;
  size_t consoleNext_;
  double endTime_ = 0;
  std::vector<AdEvent> ads_;
  std::vector<LadderStep> ladder_;
  std::vector<Fetch> fetches_;
  size_t fetchesApplied_ = 0;  // fetches whose switch changes have been attributed
  std::vector<SwitchChange> switches_;
  std::map<std::string, std::string> switchValues_;
  std::vector<engine::LogLine> problems_;  // warnings and errors
  std::vector<Violation> violations_;
  std::vector<ConditionsHeld> conditions_;
  uint64_t throttledAdmob_ = 0, throttledMax_ = 0, violationCount_ = 0;
  services::remoteconfig::RemoteConfigStats remoteStats_;
};

}  // namespace app
