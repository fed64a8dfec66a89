/*
 * Stands in for the analytics service by checking calls against name and size limits and writing
 * the results to a log. Events and user properties both pass through Record, which refuses, trims
 * or accepts them. A dependency check is refused by a forced error, parked while a hold is on, or
 * sent to one of two routes: a delayed post on delayQueue_ or a worker from StartWorker. mutex_
 * guards the forced errors, the parked checks and the stop flag, which the destructor sets before
 * joining the workers.
 */
#include "platform/services/firebase/SimulatedFirebaseAnalytics.h"

#include <cctype>
#include <chrono>

#include "platform/engine/Log.h"

namespace services::firebase {

namespace {
// The published limits of the analytics service.
constexpr size_t kMaxNameLength = 40;
constexpr size_t kMaxParameters = 25;
constexpr size_t kMaxTextValueLength = 100;
constexpr size_t kMaxUserPropertyNameLength = 24;
constexpr size_t kMaxUserPropertyValueLength = 36;

// The rule a name breaks ("" when it keeps them all); `what` is "event name", ...
std::string NameViolation(const std::string& name, const char* what, size_t maxLength) {
  // The rules are tried in order and the first one broken is reported; the later tests rely on the
  // name not being empty, since name[0] is read. Lengths are counted in bytes.
  if (name.empty()) return std::string(what) + " is empty";
  if (name.size() > maxLength)
    return std::string(what) + " longer than " + std::to_string(maxLength) + " characters";
  // The cast matters: isalpha is undefined for a negative char, which a byte of non-ASCII text can
  // be.
  if (!std::isalpha(static_cast<unsigned char>(name[0])))
    return std::string(what) + " does not start with a letter";
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_')
      return std::string(what) + " has a character other than letters, digits and underscores";
  // rfind with position 0 can match only at the start, so this is a case-sensitive prefix test:
  // "ga_score" is refused, "game_start" passes.
  for (const char* prefix : {"firebase_", "google_", "ga_"})
    if (name.rfind(prefix, 0) == 0)
      return std::string(what) + " starts with the reserved prefix \"" + prefix + "\"";
  return {};
}
}  // namespace

SimulatedFirebaseAnalytics::SimulatedFirebaseAnalytics(const std::string& analyticsPath,
                                                       const ServiceSettings& settings,
                                                       std::function<double()> realClock)
    : log_(analyticsPath, std::move(realClock), settings.analyticsFile.maxBytes),
      latency_(settings.scripted ? 0.0 : settings.firebase.checkLatencySeconds) {
  // Parsing leaves `s` alone on an unknown name, so an unrecognised setting means Available.
  DependencyStatus s = DependencyStatus::Available;
  ParseDependencyStatus(settings.firebase.dependencyStatus, s);
  status_ = s;
  if (!log_.OpenError().empty())
    engine::Console::Diagnostic("firebase", "analytics file not opened: " + log_.OpenError());
}

SimulatedFirebaseAnalytics::~SimulatedFirebaseAnalytics() {
  {
    // Set under the mutex so that a worker which has just tested the flag but is not yet asleep
    // cannot miss the notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  // Joined with the mutex released, because a waking worker needs it to leave its wait. A
  // completion already running is waited for.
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

void SimulatedFirebaseAnalytics::HoldChecks() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

// Parked checks restart with zero delay, which also lets them pass the hold test if a new hold
// begins before they run. The mutex stays locked throughout, so no check can be parked between
// clearing the flag and taking the list.
size_t SimulatedFirebaseAnalytics::ReleaseChecks() {
  std::lock_guard lock(mutex_);
  held_ = false;
  std::vector<std::function<void(DependencyStatus)>> held;
  held.swap(heldChecks_);
  if (!stopping_)
    for (auto& completion : held) {
      if (delayQueue_)
        CompleteOnQueue(std::move(completion), 0);
      else
        StartWorker(std::move(completion), 0);
    }
  // Moving the completions out leaves the vector's size unchanged, so this still counts every
  // parked check, including when stopping prevented their restart.
  return held.size();
}

Status SimulatedFirebaseAnalytics::CheckAndFixDependenciesAsync(
    std::function<void(DependencyStatus)> completion) {
  std::lock_guard lock(mutex_);
  // Tested before the hold, so a forced failure is used up by the next check even while checks are
  // held.
  if (failNextCheck_) {
    std::string error = *failNextCheck_;
    failNextCheck_.reset();
    engine::Console::Diagnostic("firebase", "dependency check did not start: " + error);
    log_.Write("firebase", "dependency_check", "start", {}, error);
    return Status::Error(error);
  }
  if (held_) {
    heldChecks_.push_back(std::move(completion));
    return Status::Ok();
  }
  // Read once per check; a later latency change affects only checks started afterwards.
  double delay = latency_;
  if (delayQueue_) {
    CompleteOnQueue(std::move(completion), delay);
    return Status::Ok();
  }
  StartWorker(std::move(completion), delay);
  return Status::Ok();
}

void SimulatedFirebaseAnalytics::CompleteOnQueue(std::function<void(DependencyStatus)> completion,
                                                 double delay) {
  // Runs where the queue is drained (the frame thread, before the frame's hooks): nothing of
  // the check is written from another thread while a frame runs.
  std::weak_ptr<bool> alive = alive_;
  delayQueue_->PostAfterRealSeconds(delay, [this, alive, delay, completion] {
    // Must come before any member is touched: the post can outlive this object, and the token
    // expires with it.
    if (alive.expired()) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // A hold that began during the delay keeps the check pending (a released one has none).
      if (held_ && delay > 0) {
        heldChecks_.push_back(completion);
        return;
      }
    }
    // The status is read when the check ends, not when it starts, so a change made during the
    // delay is the one reported. The mutex is already released here, so the completion may call
    // back into this object.
    DependencyStatus s = status_;
    log_.Write("firebase", "dependency_check", DependencyStatusName(s), {});
    if (completion) completion(s);
  });
}

void SimulatedFirebaseAnalytics::StartWorker(std::function<void(DependencyStatus)> completion,
                                             double delay) {
  // Copied so that the matching EndWork goes to the same queue as BeginWork, even if the tracker
  // is replaced meanwhile.
  engine::MainThreadQueue* tracker = tracker_;
#ifdef __EMSCRIPTEN__
  // No threads in the browser: the check completes on the main loop after the same delay; one
  // still waiting when the SDK shuts down is abandoned.
  auto finish = [this, alive = std::weak_ptr<bool>(alive_), completion, delay] {
    if (alive.expired()) return;
    if (held_ && delay > 0) {  // one thread: nothing else touches the held list meanwhile
      heldChecks_.push_back(completion);
      return;
    }
    DependencyStatus s = status_;
    log_.Write("firebase", "dependency_check", DependencyStatusName(s), {});
    if (completion) completion(s);
  };
  if (tracker)
    tracker->PostAfterRealSeconds(delay, std::move(finish));
  else
    finish();
#else
  // Counted before the thread exists, so the queue never sees a started check as idle. Each way
  // out of the worker must call EndWork exactly once.
  if (tracker) tracker->BeginWork();
  // Callers hold mutex_, which protects workers_ here; the new thread blocks on that mutex until
  // the caller lets go. Finished threads stay in the list until the destructor joins them.
  workers_.emplace_back([this, delay, completion, tracker] {
    {
      std::unique_lock wait(mutex_);
      // A check still waiting when the SDK shuts down is abandoned: no completion runs into
      // a game that is being torn down.
      if (stopCv_.wait_for(wait, std::chrono::duration<double>(delay),
                           [this] { return stopping_; })) {
        if (tracker) tracker->EndWork();
        return;
      }
      // A hold that began during the delay keeps the check pending (a released one has none).
      if (held_ && delay > 0) {
        heldChecks_.push_back(completion);
        if (tracker) tracker->EndWork();
        return;
      }
    }
    DependencyStatus s = status_;
    log_.Write("firebase", "dependency_check", DependencyStatusName(s), {});
    if (completion) completion(s);
    // Comes after the completion returns, so whatever the completion does still counts as work in
    // flight.
    if (tracker) tracker->EndWork();
  });
#endif
}

void SimulatedFirebaseAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
  // The flag does not stop Record: limits are still checked and violations counted while
  // collection is off, and the flag's value is handed to the log with each entry.
  collection_ = enabled;
  log_.Write("firebase", "collection", "analytics_collection_enabled", {{"enabled", enabled}});
}

void SimulatedFirebaseAnalytics::Violation(const std::string& text) {
  ++violations_;
  engine::Console::Diagnostic("firebase", text);
  ViolationFound.Emit(text);
}

// Despite its name, validateName does not switch the name rules on or off; it decides whether a
// forced LogEvent failure applies. User properties pass false and so leave that failure waiting
// for the next event.
Status SimulatedFirebaseAnalytics::Record(const std::string& kind, const std::string& name,
                                          const AnalyticsParams& params, bool validateName) {
  std::string error;
  {
    // The forced error is copied out under the lock, and the logging is done after it is released.
    std::lock_guard lock(mutex_);
    if (validateName && failNextLog_) {
      error = *failNextLog_;
      failNextLog_.reset();
    }
  }
  if (!error.empty()) {
    log_.Write("firebase", kind, name, params, error, collection_);
    engine::Console::Diagnostic("firebase", kind + " refused: " + error);
    return Status::Error(error);
  }
  bool property = kind == "user_property";
  std::string rule = property
                         ? NameViolation(name, "user property name", kMaxUserPropertyNameLength)
                         : NameViolation(name, "event name", kMaxNameLength);
  if (rule.empty() && property) {
    // SetUserProperty passes the value as the single first parameter. 36 bytes are accepted, 37
    // refused.
    const auto* value = params.empty() ? nullptr : std::get_if<std::string>(&params.front().second);
    if (value && value->size() > kMaxUserPropertyValueLength)
      rule = "user property value longer than " + std::to_string(kMaxUserPropertyValueLength) +
             " characters";
  }
  if (!rule.empty()) {  // the whole event or property is dropped
    error = "invalid " + std::string(property ? "user property" : "event") + " \"" + name +
            "\": " + rule;
    log_.Write("firebase", kind, name, params, error, collection_);
    Violation(kind + " dropped: " + error);
    return Status::Error(error);
  }
  if (property) {
    log_.Write("firebase", kind, name, params, {}, collection_);
    return Status::Ok();
  }
  // Parameters that break a rule are dropped one by one; the event goes on without them.
  AnalyticsParams kept;
  // Order is kept, and a name that occurs twice is not merged.
  for (const auto& [pname, value] : params) {
    std::string prule = NameViolation(pname, "parameter name", kMaxNameLength);
    if (prule.empty()) {
      const auto* text = std::get_if<std::string>(&value);
      if (text && text->size() > kMaxTextValueLength)
        prule =
            "parameter value longer than " + std::to_string(kMaxTextValueLength) + " characters";
    }
    // The cap counts parameters kept so far, so dropped ones use no slot: of 27 parameters with
    // two bad names, all 25 good ones are logged.
    if (prule.empty() && kept.size() >= kMaxParameters)
      prule = "more than " + std::to_string(kMaxParameters) + " parameters";
    if (!prule.empty()) {
      Violation("event \"" + name + "\" parameter \"" + pname + "\" dropped: " + prule);
      continue;
    }
    kept.emplace_back(pname, value);
  }
  log_.Write("firebase", kind, name, kept, {}, collection_);
  return Status::Ok();
}

Status SimulatedFirebaseAnalytics::LogEvent(const std::string& name,
                                            const std::string& parameterName,
                                            const std::string& parameterValue) {
  return Record("event", name, {{parameterName, parameterValue}}, true);
}

Status SimulatedFirebaseAnalytics::LogEvent(const std::string& name,
                                            const std::vector<Parameter>& parameters) {
  AnalyticsParams params;
  // Order must survive the conversion, because Record keeps the first parameters when there are
  // too many.
  for (const Parameter& p : parameters) {
    if (auto s = std::get_if<std::string>(&p.value))
      params.emplace_back(p.name, *s);
    else
      params.emplace_back(p.name, std::get<double>(p.value));
  }
  return Record("event", name, params, true);
}

Status SimulatedFirebaseAnalytics::SetUserProperty(const std::string& name,
                                                   const std::string& value) {
  Status status = Record("user_property", name, {{"value", value}}, false);
  // Observers hear only of accepted properties, after the log entry is written.
  if (status.ok) UserPropertySet.Emit(name, value);
  return status;
}

}  // namespace services::firebase
