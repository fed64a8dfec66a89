#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"

#include <cctype>
#include <chrono>

#include "platform/engine/Log.h"

namespace services::firebase {

namespace {
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 40 || !std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}
}  // namespace

SimulatedFirebaseAnalytics::SimulatedFirebaseAnalytics(const std::string& analyticsPath,
                                                       const ServiceSettings& settings,
                                                       std::function<double()> realClock)
    : log_(analyticsPath, std::move(realClock)),
      latency_(settings.scripted ? 0.0 : settings.firebase.checkLatencySeconds) {
  DependencyStatus s = DependencyStatus::Available;
  ParseDependencyStatus(settings.firebase.dependencyStatus, s);
  status_ = s;
  if (!log_.OpenError().empty())
    engine::Console::Diagnostic("firebase", "analytics file not opened: " + log_.OpenError());
}

SimulatedFirebaseAnalytics::~SimulatedFirebaseAnalytics() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  for (auto& t : workers_) t.join();
}

void SimulatedFirebaseAnalytics::FailNextCheckStart(std::string error) {
  std::lock_guard lock(mutex_);
  failNextCheck_ = std::move(error);
}

void SimulatedFirebaseAnalytics::FailNextLogEvent(std::string error) {
  std::lock_guard lock(mutex_);
  failNextLog_ = std::move(error);
}

Status SimulatedFirebaseAnalytics::CheckAndFixDependenciesAsync(
    std::function<void(DependencyStatus)> completion) {
  std::lock_guard lock(mutex_);
  if (failNextCheck_) {
    std::string error = *failNextCheck_;
    failNextCheck_.reset();
    engine::Console::Diagnostic("firebase", "dependency check did not start: " + error);
    log_.Write("firebase", "dependency_check", "start", {}, error);
    return Status::Error(error);
  }
  double delay = latency_;
  engine::MainThreadQueue* tracker = tracker_;
  if (tracker) tracker->BeginWork();
  workers_.emplace_back([this, delay, completion, tracker] {
    {
      std::unique_lock wait(mutex_);
      // A check still waiting when the SDK shuts down is abandoned: no completion runs into
      // a game that is being torn down.
      if (stopCv_.wait_for(wait, std::chrono::duration<double>(delay), [this] { return stopping_; })) {
        if (tracker) tracker->EndWork();
        return;
      }
    }
    DependencyStatus s = status_;
    log_.Write("firebase", "dependency_check", DependencyStatusName(s), {});
    if (completion) completion(s);
    if (tracker) tracker->EndWork();
  });
  return Status::Ok();
}

void SimulatedFirebaseAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
  collection_ = enabled;
  log_.Write("firebase", "collection", "analytics_collection_enabled", {{"enabled", enabled}});
}

Status SimulatedFirebaseAnalytics::Record(const std::string& kind, const std::string& name,
                                          const AnalyticsParams& params, bool validateName) {
  std::string error;
  {
    std::lock_guard lock(mutex_);
    if (validateName && failNextLog_) {
      error = *failNextLog_;
      failNextLog_.reset();
    }
  }
  if (error.empty() && !ValidName(name)) error = "invalid name \"" + name + "\"";
  log_.Write("firebase", kind, name, params, error, collection_);
  if (!error.empty()) {
    engine::Console::Diagnostic("firebase", kind + " refused: " + error);
    return Status::Error(error);
  }
  return Status::Ok();
}

Status SimulatedFirebaseAnalytics::LogEvent(const std::string& name, const std::string& parameterName,
                                            const std::string& parameterValue) {
  return Record("event", name, {{parameterName, parameterValue}}, true);
}

Status SimulatedFirebaseAnalytics::LogEvent(const std::string& name,
                                            const std::vector<Parameter>& parameters) {
  AnalyticsParams params;
  for (const Parameter& p : parameters) {
    if (auto s = std::get_if<std::string>(&p.value))
      params.emplace_back(p.name, *s);
    else
      params.emplace_back(p.name, std::get<double>(p.value));
  }
  return Record("event", name, params, true);
}

Status SimulatedFirebaseAnalytics::SetUserProperty(const std::string& name, const std::string& value) {
  Status status = Record("user_property", name, {{"value", value}}, false);
  if (status.ok) UserPropertySet.Emit(name, value);
  return status;
}

}  // namespace services::firebase
