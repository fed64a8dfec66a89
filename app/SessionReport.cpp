/*
 * Records what the ads, remote configuration, analytics and console do during a session and
 * renders it as one self-contained HTML page. Signals from the service hub append timed events as
 * they happen, while Observe polls the state that has no signal here: the preload ladder, the
 * remote switches, the counters and the console. Detach takes the last readings and disconnects,
 * and has to run while the engine and the hub still exist. After that Html and Write work from the
 * recorded data alone, apart from a last look at the console.
 */
#include "app/SessionReport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "ads/Kova_AdsManager.h"
#include "app/ServiceHub.h"
#include "platform/engine/Engine.h"
#include "remoteconfig/RemoteConfigManager.h"

namespace app {

using services::AdActivity;
using services::AdFormat;
using Kind = services::AdActivity::Kind;

namespace {

// Every lane of the timeline, in drawing order (each network's formats as it serves them).
struct Lane {
  const char* network;
  AdFormat format;
};
// The page draws a lane and a totals row for the pairs listed here only. A network that starts
// serving another format needs an entry, or its events are recorded but appear in neither place
// and are left out of the "all" row.
constexpr Lane kLanes[] = {
    {"admob", AdFormat::Banner},       {"admob", AdFormat::MRec},
    {"admob", AdFormat::Interstitial}, {"admob", AdFormat::RewardedInterstitial},
    {"admob", AdFormat::AppOpen},      {"max", AdFormat::Banner},
    {"max", AdFormat::MRec},           {"max", AdFormat::Interstitial},
    {"max", AdFormat::Rewarded},       {"max", AdFormat::AppOpen},
};

// Fits both element text and quoted attribute values, since both quote characters are replaced
// too. Working one character at a time keeps the ampersands it adds from being escaped again: a<b
// becomes a&lt;b. Apply it once to a piece of text, not to markup already built.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Fixed notation with the given number of decimals: Num(1.5, 3) gives 1.500. The buffer bounds the
// result to 63 characters.
std::string Num(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// This text is also what ReadSwitches compares to detect a change. Floats are rounded to three
// decimals first, so a move from 0.5001 to 0.5002 reads 0.500 both times and counts as no change.
std::string SwitchText(const RemoteConfigVariable& row) {
  switch (row.variableType) {
    case RemoteConfigVariableType::BoolType:
      return row.boolValue ? "true" : "false";
    case RemoteConfigVariableType::IntegerType:
      return std::to_string(row.integerValue);
    case RemoteConfigVariableType::FloatType:
      return Num(row.floatValue, 3);
    case RemoteConfigVariableType::StringType:
      return row.stringValue;
  }
  // Reached only with a value outside the enumerators. Leaving out a default case lets the
  // compiler warn when a new type is not handled above.
  return {};
}

// Shared by the legend and the markers, so the two agree. The on-screen bars in Html repeat the
// Shown colour as a literal; change both together.
const char* KindColour(Kind kind) {
  switch (kind) {
    case Kind::LoadRequested:
      return "#8a94a6";
    case Kind::Filled:
      return "#2e9e5b";
    case Kind::LoadFailed:
      return "#d23c3c";
    case Kind::Shown:
      return "#2f6fd6";
    case Kind::ShowFailed:
      return "#b3218f";
    case Kind::Closed:
      return "#1b3f7a";
    case Kind::Revenue:
      return "#e0a100";
  }
  return "#000";
}

// Vertical place of a marker kind inside its lane (rows: load outcome, screen, revenue).
double KindRow(Kind kind) {
  // Fractions of the lane height, measured down from the lane's top: with 34 units the rows lie at
  // 8.5, 18.7 and 27.88. The middle one runs through the centre of the on-screen bar, which spans
  // 0.45 to 0.65.
  switch (kind) {
    case Kind::LoadRequested:
    case Kind::Filled:
    case Kind::LoadFailed:
      return 0.25;
    case Kind::Shown:
    case Kind::ShowFailed:
    case Kind::Closed:
      return 0.55;
    case Kind::Revenue:
      return 0.82;
  }
  return 0.5;
}

// SVG units. The label column and the plot give 1170, and Html adds a margin of 20 for a drawing
// 1190 wide.
constexpr double kLaneHeight = 34;
constexpr double kLabelWidth = 170;
constexpr double kPlotWidth = 1000;

}  // namespace

// The name doubles as the key that ties an event to its lane, in the totals and in the timeline.
// Two entries of kLanes must therefore never yield the same name, and it has to stay free of
// markup characters because Html inserts it as it is.
std::string SessionReport::LaneName(const std::string& network, AdFormat format) {
  // AdMob's 300x250 "adaptive" banner occupies the MRec-sized slot.
  if (network == "admob" && format == AdFormat::MRec) return "admob adaptive";
  return network + " " + services::AdFormatName(format);
}

// The caller passes in consoleFrom the console line index at which this report begins, so earlier
// output can be left out. The handlers below capture this object, which is why the connections are
// kept and undone in Detach.
SessionReport::SessionReport(engine::Engine& engine, ServiceHub& hub, size_t consoleFrom)
    : engine_(&engine), hub_(&hub), consoleNext_(consoleFrom) {
  // One handler serves both networks; the activity itself names its network. The time is taken on
  // arrival, so ads_ is in the order the events came in.
  auto record = [this](const AdActivity& a) { ads_.push_back({engine_->RealTime(), a}); };
  admobTap_ = hub.admob->OnActivity.Connect(record);
  maxTap_ = hub.max->Activity().Connect(record);
  fetchTap_ = hub.remoteConfig->FetchCompleted.Connect([this](const services::remoteconfig::
                                                                  FetchResponse& r) {
    // Only noted here. The switches are compared at the next Observe, which uses the growth of
    // this list to tell that a fetch came in between.
    fetches_.push_back({engine_->RealTime(), services::remoteconfig::ConfigOriginName(r.origin)});
  });
  conditionsTap_ =
      hub.remoteConfig->ConditionsEvaluated.Connect([this](const std::vector<std::string>& held) {
        conditions_.push_back({engine_->RealTime(), held});
      });
  violationTap_ = hub.firebase->ViolationFound.Connect([this](const std::string& text) {
    violations_.push_back({engine_->RealTime(), text});
  });
  // Takes the first sample at once, so the ladder has a starting step and later switch changes
  // have values to be compared with.
  Observe();
}

SessionReport::~SessionReport() { Detach(); }

// A null hub_ marks the report as detached, which makes a second call, such as the destructor's
// after an explicit one, do nothing. Whoever tears the session down must call this or destroy the
// report before the hub goes.
void SessionReport::Detach() {
  if (!hub_) return;
  // The end time and the counters are copied now because neither can be read once the hub is let
  // go.
  endTime_ = engine_->RealTime();
  ReadCounters();
  hub_->admob->OnActivity.Disconnect(admobTap_);
  hub_->max->Activity().Disconnect(maxTap_);
  hub_->remoteConfig->FetchCompleted.Disconnect(fetchTap_);
  hub_->remoteConfig->ConditionsEvaluated.Disconnect(conditionsTap_);
  hub_->firebase->ViolationFound.Disconnect(violationTap_);
  hub_ = nullptr;
}

// Copies running totals instead of adding to them, so it can be called as often as needed. It uses
// hub_ unchecked; Observe and Detach test it first.
void SessionReport::ReadCounters() {
  throttledAdmob_ = hub_->admob->ThrottledLoads();
  throttledMax_ = hub_->max->ThrottledLoads();
  violationCount_ = hub_->firebase->Violations();
  remoteStats_ = hub_->remoteConfig->Stats();
}

// Changes are found by comparing with the previous call, so they carry the time of the call that
// noticed them, and a value that changes and returns between two calls leaves no trace. Does
// nothing after Detach.
void SessionReport::Observe() {
  if (!hub_) return;
  double now = engine_->RealTime();
  endTime_ = now;
  int ladder = Kova_AdsManager::AdLoadPreference;
  // Stores changes only: samples of 0, 0 and 1 leave two steps.
  if (ladder_.empty() || ladder_.back().value != ladder) ladder_.push_back({now, ladder});
  std::string source = "game";
  // Switch changes seen in this pass are credited to the newest fetch if one completed since the
  // last pass, otherwise to the game. With one fetch handled and three recorded, the source reads
  // "fetch 3" with that fetch's origin, and all three count as handled.
  if (fetchesApplied_ < fetches_.size()) {
    fetchesApplied_ = fetches_.size();
    source = "fetch " + std::to_string(fetchesApplied_) + " (" + fetches_.back().origin + ")";
  }
  ReadSwitches(source);
  ReadCounters();
  ReadConsole();
}

void SessionReport::ReadSwitches(const std::string& source) {
  RemoteConfigManager* rc = RemoteConfigManager::Instance.Get();
  // Without a manager there is nothing to compare; the switches get their "start" rows on the
  // first pass that finds one.
  if (!rc) return;
  double now = engine_->RealTime();
  for (const RemoteConfigVariable& row : rc->remoteConfigVariables) {
    std::string name = AD_PlaceholdersName(row.placeholderName);
    std::string value = SwitchText(row);
    auto it = switchValues_.find(name);
    // A switch met for the first time is logged as "start" with an empty old value, whatever the
    // source passed in, because there is no earlier value it could have changed from.
    if (it == switchValues_.end()) {
      switchValues_[name] = value;
      switches_.push_back({now, name, "", value, "start"});
    } else if (it->second != value) {
      switches_.push_back({now, name, it->second, value, source});
      it->second = value;
    }
  }
}

void SessionReport::ReadConsole() {
  const auto& lines = engine::Console::Lines();
  size_t first = engine::Console::FirstIndex();
  // Indexes count lines since the capture began, not positions in it. With first at 100 and 50
  // lines held, total is 150; a consoleNext_ of 120 reads positions 20 to 49, and one of 90 moves
  // up to 100.
  size_t total = first + lines.size();
  if (consoleNext_ < first) consoleNext_ = first;  // older lines left the bounded capture
  for (; consoleNext_ < total; ++consoleNext_) {
    const engine::LogLine& line = lines[consoleNext_ - first];
    // Kept by the report, so a warning stays in the page after the console's capture has dropped
    // it.
    if (line.level != engine::LogLevel::Log) problems_.push_back(line);
  }
}

std::map<std::string, SessionReport::Totals> SessionReport::TotalsByLane() const {
  std::map<std::string, Totals> totals;
  // Indexing the map inserts an empty entry, so a lane without events still has totals.
  for (const Lane& lane : kLanes) totals[LaneName(lane.network, lane.format)];
  for (const AdEvent& e : ads_) {
    Totals& t = totals[LaneName(e.activity.network, e.activity.format)];
    switch (e.activity.kind) {
      case Kind::LoadRequested:
        ++t.requests;
        break;
      case Kind::Filled:
        ++t.fills;
        break;
      case Kind::LoadFailed:
        ++t.failures;
        break;
      case Kind::Shown:
        ++t.shows;
        break;
      case Kind::ShowFailed:
        ++t.showFailures;
        break;
      // Has no column of its own; a close only ends the on-screen bar in the timeline.
      case Kind::Closed:
        break;
      // An impression is counted from its revenue event and not from Shown, so the two columns can
      // differ.
      case Kind::Revenue:
        ++t.impressions;
        t.revenueUsd += e.activity.revenueUsd;
        break;
    }
  }
  return totals;
}

// Reads recorded members only, never the hub or the engine, so it can run after Detach. The page
// is built as one string, section by section.
std::string SessionReport::Html() const {
  // At least one second, so the divisions by it below hold for a session that ended at time zero.
  const double duration = std::max(endTime_, 1.0);
  // Turns a time into a horizontal position, holding times outside the run at the plot's edges. In
  // a run of 200 s, 50 s lands at 170 + 1000 * 0.25 = 420.
  auto x = [&](double t) { return kLabelWidth + kPlotWidth * std::clamp(t / duration, 0.0, 1.0); };
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
       "<title>Needle Hunt session report</title>\n<style>\n"
       "body{font:14px/1.4 sans-serif;margin:24px;color:#1d2330;background:#fff}"
       "h1{font-size:22px}h2{font-size:17px;margin-top:28px}"
       "table{border-collapse:collapse;margin:8px 0}td,th{border:1px solid #c9ced8;padding:3px 8px;"
       "text-align:left}th{background:#eef1f6}td.n{text-align:right;font-variant-numeric:tabular-"
       "nums}"
       ".legend span{display:inline-block;margin-right:14px}.sw{display:inline-block;width:10px;"
       "height:10px;margin-right:4px}.warning{color:#8a5a00}.error{color:#b01c1c}"
       "svg text{font:12px sans-serif}\n</style></head><body>\n";
  h += "<h1>Needle Hunt session report</h1>\n<p id=\"summary\">Real time: <span id=\"duration\">" +
       Num(endTime_, 3) + "</span> s; ad events: " + std::to_string(ads_.size()) +
       "; console warnings and errors: " + std::to_string(problems_.size()) + ".</p>\n";

  // Timeline.
  const int laneCount = static_cast<int>(std::size(kLanes));
  // Ten lanes of 34 units plus 30 below them for the time labels make 370.
  const double height = laneCount * kLaneHeight + 30;
  h += "<h2>Ad timeline</h2>\n<p class=\"legend\">";
  // A new activity kind has to be added to this list, as well as to KindColour and KindRow, to be
  // explained in the legend.
  for (Kind k : {Kind::LoadRequested, Kind::Filled, Kind::LoadFailed, Kind::Shown, Kind::ShowFailed,
                 Kind::Closed, Kind::Revenue})
    h += std::string("<span><i class=\"sw\" style=\"background:") + KindColour(k) + "\"></i>" +
         services::AdActivityKindName(k) + "</span>";
  h += "</p>\n<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
       Num(kLabelWidth + kPlotWidth + 20, 0) + "\" height=\"" + Num(height, 0) + "\">\n";
  // Eleven grid lines at tenths of the run, 100 units apart; for 200 s they are labelled every 20
  // s.
  for (int s = 0; s <= 10; ++s) {
    double t = duration * s / 10;
    h += "<line x1=\"" + Num(x(t), 1) + "\" x2=\"" + Num(x(t), 1) + "\" y1=\"0\" y2=\"" +
         Num(laneCount * kLaneHeight, 0) +
         "\" stroke=\"#e3e6ec\"/>"
         "<text x=\"" +
         Num(x(t), 1) + "\" y=\"" + Num(laneCount * kLaneHeight + 16, 0) +
         "\" text-anchor=\"middle\">" + Num(t, 1) + " s</text>\n";
  }
  // Goes through all recorded events once per lane and picks out its own, which keeps a lane's
  // bars and markers in one group.
  for (int i = 0; i < laneCount; ++i) {
    const Lane& lane = kLanes[i];
    std::string name = LaneName(lane.network, lane.format);
    double top = i * kLaneHeight;
    h += "<g class=\"lane\" data-lane=\"" + name + "\" data-network=\"" + lane.network +
         "\" data-format=\"" + services::AdFormatName(lane.format) + "\">\n<rect x=\"0\" y=\"" +
         Num(top, 0) + "\" width=\"" + Num(kLabelWidth + kPlotWidth, 0) + "\" height=\"" +
         Num(kLaneHeight, 0) + "\" fill=\"" + (i % 2 ? "#f7f8fb" : "#ffffff") +
         "\"/>"
         "<text x=\"6\" y=\"" +
         Num(top + kLaneHeight / 2 + 4, 1) + "\">" + name + "</text>\n";
    // Time on screen as bars, from each show to its close (or the end of the run).
    double shownAt = -1;
    // At least one unit wide, so that a very short showing can still be seen.
    auto bar = [&](double from, double to) {
      h += "<rect class=\"onscreen\" x=\"" + Num(x(from), 1) + "\" y=\"" +
           Num(top + kLaneHeight * 0.45, 1) + "\" width=\"" +
           Num(std::max(1.0, x(to) - x(from)), 1) + "\" height=\"" + Num(kLaneHeight * 0.2, 1) +
           "\" fill=\"#2f6fd6\" opacity=\"0.25\"/>\n";
    };
    for (const AdEvent& e : ads_) {
      const AdActivity& a = e.activity;
      if (LaneName(a.network, a.format) != name) continue;
      // A second Shown before the close keeps the first time, and a Closed with nothing open draws
      // no bar. Shown at 10 s and 12 s, then Closed at 20 s, gives a single bar from 10 to 20.
      if (a.kind == Kind::Shown && shownAt < 0) shownAt = e.time;
      if (a.kind == Kind::Closed && shownAt >= 0) {
        bar(shownAt, e.time);
        shownAt = -1;
      }
      // Put together as plain text and escaped once, as a whole, when it goes into the title
      // element.
      std::string tip =
          Num(e.time, 3) + " s " + services::AdActivityKindName(a.kind) + " " + a.unitId;
      if (!a.error.empty()) tip += ": " + a.error;
      if (a.kind == Kind::Revenue) tip += ": " + Num(a.revenueUsd, 6) + " USD";
      double cy = top + kLaneHeight * KindRow(a.kind);
      // The data attributes carry values more exactly than the drawing does. Revenue has nine
      // decimals here and six in the tooltip: 0.0000004 USD shows as 0.000000 there but as
      // 0.000000400 here.
      h += "<circle class=\"ev\" data-kind=\"" + std::string(services::AdActivityKindName(a.kind)) +
           "\" data-time=\"" + Num(e.time, 3) + "\"" +
           (a.kind == Kind::Revenue ? " data-revenue=\"" + Num(a.revenueUsd, 9) + "\"" : "") +
           (a.error.empty() ? "" : " data-error=\"" + Escape(a.error) + "\"") + " cx=\"" +
           Num(x(e.time), 1) + "\" cy=\"" + Num(cy, 1) + "\" r=\"" +
           (a.kind == Kind::LoadRequested ? "2.5" : "4") + "\" fill=\"" + KindColour(a.kind) +
           "\"><title>" + Escape(tip) + "</title></circle>\n";
    }
    // An ad still open when recording ended gets a bar up to the end time.
    if (shownAt >= 0) bar(shownAt, endTime_);
    h += "</g>\n";
  }
  h += "</svg>\n";

  // Ladder.
  h += "<h2>Preload ladder</h2>\n<svg id=\"ladder\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
       Num(kLabelWidth + kPlotWidth + 20, 0) + "\" height=\"110\">\n";
  // SVG y grows downwards, so higher steps get smaller values: -1 lies at 90, 0 at 74 and 4 at 10.
  // The drawing is 110 high and has guide lines for -1 to 4; a wider range needs both enlarged.
  auto ly = [](int v) { return 90 - (v + 1) * 16.0; };
  for (int v = -1; v <= 4; ++v)
    h += "<text x=\"" + Num(kLabelWidth - 20, 0) + "\" y=\"" + Num(ly(v) + 4, 1) + "\">" +
         std::to_string(v) + "</text><line x1=\"" + Num(kLabelWidth, 0) + "\" x2=\"" +
         Num(kLabelWidth + kPlotWidth, 0) + "\" y1=\"" + Num(ly(v), 1) + "\" y2=\"" +
         Num(ly(v), 1) + "\" stroke=\"#eef0f4\"/>\n";
  std::string points;
  for (size_t i = 0; i < ladder_.size(); ++i) {
    // Each step adds two points at the same height, its start and the next step's start, so
    // changes are drawn as vertical jumps and not slopes. Step 0 from 0 s and step 1 from 50 s in
    // a run of 200 s give 170,74 420,74 420,58 1170,58.
    double until = i + 1 < ladder_.size() ? ladder_[i + 1].time : endTime_;
    points += Num(x(ladder_[i].time), 1) + "," + Num(ly(ladder_[i].value), 1) + " " +
              Num(x(until), 1) + "," + Num(ly(ladder_[i].value), 1) + " ";
  }
  h += "<polyline points=\"" + points +
       "\" fill=\"none\" stroke=\"#2f6fd6\" stroke-width=\"2\"/>\n</svg>\n";
  h += "<table id=\"ladder-steps\"><tr><th>time (s)</th><th>ladder</th></tr>\n";
  for (const LadderStep& s : ladder_)
    h += "<tr><td class=\"n\">" + Num(s.time, 3) + "</td><td class=\"n\">" +
         std::to_string(s.value) + "</td></tr>\n";
  h += "</table>\n";

  // Remote switches.
  h += "<h2>Remote switches</h2>\n<table id=\"fetches\"><tr><th>fetch</th><th>time (s)</th>"
       "<th>values from</th></tr>\n";
  // Numbered from 1 to match the "fetch N" that Observe writes in the "set by" column of the next
  // table.
  for (size_t i = 0; i < fetches_.size(); ++i)
    h += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td class=\"n\">" +
         Num(fetches_[i].time, 3) + "</td><td>" + fetches_[i].origin + "</td></tr>\n";
  h += "</table>\n<table id=\"switches\"><tr><th>time (s)</th><th>switch</th><th>from</th>"
       "<th>to</th><th>set by</th></tr>\n";
  // The old and new values are escaped because a string switch can hold free text.
  for (const SwitchChange& c : switches_)
    h += "<tr><td class=\"n\">" + Num(c.time, 3) + "</td><td>" + c.name + "</td><td>" +
         Escape(c.from) + "</td><td>" + Escape(c.to) + "</td><td>" + Escape(c.source) +
         "</td></tr>\n";
  h += "</table>\n";

  // Remote requests: the service's counters at the end of the run.
  const auto& rs = remoteStats_;
  h += "<h2>Remote requests</h2>\n<table id=\"remote-stats\"><tr><th>counter</th><th>value</th>"
       "</tr>\n";
  // The key and label are inserted unescaped and have to be plain literals; only the value is
  // escaped.
  auto stat = [&h](const char* key, const char* label, const std::string& value) {
    h += std::string("<tr data-stat=\"") + key + "\"><td>" + label + "</td><td class=\"n\">" +
         Escape(value) + "</td></tr>\n";
  };
  stat("fetches", "fetches asked", std::to_string(rs.fetches));
  stat("requests", "requests to the configured source", std::to_string(rs.requests));
  stat("notModified", "answered not modified (304)", std::to_string(rs.notModified));
  stat("cacheHits", "answered from a fresh cache", std::to_string(rs.cacheHits));
  stat("joined", "joined a request in flight", std::to_string(rs.joined));
  stat("offlineFromCache", "offline, answered from the cache", std::to_string(rs.offlineFromCache));
  stat("backedOff", "refused while backing off", std::to_string(rs.backedOff));
  stat("failed", "failed", std::to_string(rs.failed));
  stat("served", "answered by a script's payload", std::to_string(rs.served));
  stat("bytes", "bytes received", std::to_string(rs.bytes));
  // A dash stands for an empty version, so the cell is not blank.
  stat("templateVersion", "template version in force",
       rs.templateVersion.empty() ? "-" : rs.templateVersion);
  h += "</table>\n";

  // Remote conditions: which held at each evaluation (the rc_conditions user property).
  h += "<h2>Remote conditions</h2>\n<table id=\"conditions\"><tr><th>time (s)</th>"
       "<th>conditions that held</th></tr>\n";
  for (const ConditionsHeld& c : conditions_) {
    // Joined in the same form that ServiceHub gives the rc_conditions property, so the two can be
    // compared directly. When nothing held, the cell says "none" while the attribute stays empty.
    std::string joined;
    for (const std::string& name : c.names) joined += (joined.empty() ? "" : ",") + name;
    h += "<tr data-conditions=\"" + Escape(joined) + "\"><td class=\"n\">" + Num(c.time, 3) +
         "</td><td>" + (joined.empty() ? std::string("none") : Escape(joined)) + "</td></tr>\n";
  }
  h += "</table>\n";

  // Totals.
  h +=
      "<h2>Totals per network and format</h2>\n<table id=\"totals\"><tr><th>network and format</th>"
      "<th>requests</th><th>fills</th><th>fill rate</th><th>load failures</th><th>shows</th>"
      "<th>show failures</th><th>impressions</th><th>revenue (USD)</th><th>average eCPM (USD)</th>"
      "</tr>\n";
  std::map<std::string, Totals> totals = TotalsByLane();
  // Summed from the lanes drawn in this table, so the last row always matches the rows above it.
  Totals all;
  for (const Lane& lane : kLanes) {
    std::string name = LaneName(lane.network, lane.format);
    const Totals& t = totals[name];
    all.requests += t.requests;
    all.fills += t.fills;
    all.failures += t.failures;
    all.shows += t.shows;
    all.showFailures += t.showFailures;
    all.impressions += t.impressions;
    all.revenueUsd += t.revenueUsd;
    auto row = [&](const std::string& label, const Totals& r, const std::string& attrs) {
      // FillRate is multiplied by 100 here to be shown as a percentage: 0.5 becomes 50.0 %.
      h += "<tr" + attrs + "><td>" + label + "</td><td class=\"n requests\">" +
           std::to_string(r.requests) + "</td><td class=\"n fills\">" + std::to_string(r.fills) +
           "</td><td class=\"n fillrate\">" + Num(r.FillRate() * 100, 1) +
           " %</td><td class=\"n failures\">" + std::to_string(r.failures) +
           "</td><td class=\"n shows\">" + std::to_string(r.shows) +
           "</td><td class=\"n showfailures\">" + std::to_string(r.showFailures) +
           "</td><td class=\"n impressions\">" + std::to_string(r.impressions) +
           "</td><td class=\"n revenue\">" + Num(r.revenueUsd, 6) + "</td><td class=\"n ecpm\">" +
           Num(r.AverageEcpm(), 3) + "</td></tr>\n";
    };
    row(name, t, " data-lane=\"" + name + "\"");
    // The lane is a reference into kLanes, so comparing addresses finds the last one. By then its
    // own numbers have been added, and the sum row can follow.
    if (&lane == &kLanes[laneCount - 1]) row("all", all, " data-lane=\"all\"");
  }
  h += "</table>\n";

  // Throttled loads: requests a network refused without making them (too soon after a failure).
  h += "<h2>Throttled loads</h2>\n<table id=\"throttled\"><tr><th>network</th>"
       "<th>throttled loads</th></tr>\n"
       "<tr data-network=\"admob\"><td>admob</td><td class=\"n\">" +
       std::to_string(throttledAdmob_) +
       "</td></tr>\n<tr data-network=\"max\"><td>max</td><td class=\"n\">" +
       std::to_string(throttledMax_) + "</td></tr>\n</table>\n";

  // Analytics violations: events, parameters and user properties the service dropped.
  h += "<h2>Analytics violations</h2>\n<p>Dropped for breaking the analytics service's limits: "
       "<span id=\"violation-count\">" +
       std::to_string(violationCount_) +
       "</span>.</p>\n<table id=\"violations\"><tr><th>time (s)</th><th>what was dropped</th>"
       "</tr>\n";
  // These rows come from the signal while the report was connected; the count above is the
  // service's own counter and is not derived from them.
  for (const Violation& v : violations_)
    h += "<tr><td class=\"n\">" + Num(v.time, 3) + "</td><td>" + Escape(v.text) + "</td></tr>\n";
  h += "</table>\n";

  // Console.
  h += "<h2>Console warnings and errors</h2>\n<table id=\"console\"><tr><th>time (s)</th>"
       "<th>level</th><th>text</th></tr>\n";
  // The level name doubles as the row's CSS class. The style sheet colours the classes warning and
  // error, so a renamed level needs its rule renamed too.
  for (const engine::LogLine& line : problems_)
    h += std::string("<tr class=\"") + engine::LogLevelName(line.level) + "\"><td class=\"n\">" +
         Num(line.realTime, 3) + "</td><td>" + engine::LogLevelName(line.level) + "</td><td>" +
         Escape(line.text) + "</td></tr>\n";
  h += "</table>\n</body></html>\n";
  return h;
}

// Writes to a temporary file beside the target and renames it at the end, so a failure on the way
// leaves an earlier report at this path as it was.
bool SessionReport::Write(const std::string& path, std::string& error) {
  // Picks up lines logged since the last Observe. It needs no hub, so it also works after Detach.
  ReadConsole();
  std::string tmp = path + ".tmp";
  {
    // The inner block closes the stream before the rename. A temporary file left from an earlier
    // run is overwritten.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write " + tmp + ": " + std::strerror(errno);
      return false;
    }
    out << Html();
    // Forces buffered data out so that a full disk shows in the check below; in the destructor the
    // error would go unnoticed.
    out.flush();
    if (!out) {
      error = "cannot write " + tmp;
      ::unlink(tmp.c_str());
      return false;
    }
  }
  // On POSIX, a rename within one folder replaces the target in a single step, so a reader finds
  // the old page or the new one, never half of it.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace app
