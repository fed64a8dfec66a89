// The session report (--report FILE.html): watches one run from the program's side and writes
// one self-contained HTML page at its end: a timeline with a lane per ad network and format
// (loads asked, fills, failures with their error, shows, closes, paid events) over the run's
// real time, the preload ladder and the remote switches over time (which fetch set what),
// counts and sums per network and format, and every console warning and error with its time.
// It observes only: the simulated networks' activity signals, the remote configuration
// service's fetch notification, the switch table and the ladder (read after every frame), and
// the console capture. Nothing in the game knows it exists.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/services/AdActivity.h"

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
  static std::string LaneName(const std::string& network, services::AdFormat format);
  std::string Html() const;

 private:
  void ReadConsole();
  void ReadSwitches(const std::string& source);

  engine::Engine* engine_;
  ServiceHub* hub_;
  int admobTap_ = 0, maxTap_ = 0, fetchTap_ = 0;
  size_t consoleNext_;
  double endTime_ = 0;
  std::vector<AdEvent> ads_;
  std::vector<LadderStep> ladder_;
  std::vector<Fetch> fetches_;
  size_t fetchesApplied_ = 0;  // fetches whose switch changes have been attributed
  std::vector<SwitchChange> switches_;
  std::map<std::string, std::string> switchValues_;
  std::vector<engine::LogLine> problems_;  // warnings and errors
};

}  // namespace app
