/*
 * Fetches a configuration payload from a file, a URL or a text set by the caller, checks and
 * caches it, evaluates it for this install and answers typed lookups from the result.
 * FetchConfigsAsync tries its sources in a fixed order; a reply goes through Finish, which checks,
 * stores and evaluates it, and Complete then installs values_ and tells the callers. Cached
 * answers skip Finish and reach Complete through Succeed. The curl worker works on copies and
 * posts its Reply to the queue; cache_, waiting_ and values_ have no lock, so calls belong on the
 * thread that runs the queue.
 */
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/engine/FileSync.h"
#include "platform/engine/Log.h"
#include "platform/services/remoteconfig/CurlTransport.h"  // the reply types; libcurl on the desktop only
#ifdef __EMSCRIPTEN__
#include "platform/services/remoteconfig/BrowserFetch.h"
#endif

namespace services::remoteconfig {

// One evaluated set of flat values. It is shared as a pointer to const once built, so a new fetch
// replaces the whole set and never edits one in use.
struct SimulatedRemoteConfig::Values {
  nlohmann::json object;
};

namespace {

using ValuesPtr = std::shared_ptr<const SimulatedRemoteConfig::Values>;

void Diag(const std::string& text) { engine::Console::Diagnostic("remoteconfig", text); }

// Reads an open file into `out`, stopping once it holds more than `maxBytes`; closes `fd`.
bool ReadCapped(int fd, std::string& out, int64_t maxBytes) {
  out.clear();
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    out.append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(out.size()) > maxBytes) break;
  }
  ::close(fd);
  // After the loop `n` is 0 at the end of the file and positive when the cap stopped it, so only a
  // read error gives false.
  return n >= 0;
}

// Reads a local file of at most `maxBytes`; `out` gets one byte more when the file is larger.
bool ReadFile(const std::string& path, std::string& out, int64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd >= 0 && ReadCapped(fd, out, maxBytes);
}

// Writes `text` to `path` atomically with user-only rights: temp file, fsync, rename.
bool WriteFileAtomic(const std::string& path, const std::string& text, std::string& error) {
  // The temporary file lies beside the target, because rename replaces a file atomically only
  // within one file system.
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // created 0600
  if (fd < 0) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  // The umask can take bits away from the mode mkstemp asks for; this sets it to exactly 0600.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  // write may take only part of the text, so `done` advances by what was accepted; an interrupted
  // call is repeated, and a result of 0 counts as failure instead of looping forever.
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so that a crash cannot leave the final name on a file
  // whose content never reached the disk.
  ok = ok && engine::SyncFile(fd) == 0;
  // close stands first in the expression so that the descriptor is released even when an earlier
  // step failed; its own failure also stops the rename.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    ::unlink(name.data());
  }
  return ok;
}

// The path of a file:// URL ("file:///a%20b/c.json" -> "/a b/c.json"); empty when malformed.
std::string FilePath(const std::string& url) {
  std::string rest = url.substr(7);
  // Dropping 9 of the 10 matched characters keeps the slash: "localhost/a.json" becomes "/a.json".
  // Any other host leaves a text without a leading slash, which the next line refuses.
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Only a percent sign followed by two hex digits is decoded; "%zz" or a percent sign at the
    // end stays in the path as written.
    if (rest[i] == '%' && i + 2 < rest.size() &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      char c = static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
      // A decoded NUL would end the C string given to open early and so name a different file.
      if (c == '\0') return {};
      path += c;
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

// A local payload: a regular file (never a pipe or a device, which could block or never end)
// read with the size cap, so the frame thread can read it at once.
bool ReadLocalPayload(const std::string& url, int64_t maxBytes, std::string& out,
                      std::string& error) {
  std::string path = FilePath(url);
  if (path.empty()) {
    error = "fetch failed: malformed file URL";
    return false;
  }
  // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer, since the file type
  // is known only after fstat. The check uses the descriptor, so it concerns the very file that is
  // read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::string("fetch failed: cannot open ") + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "fetch failed: " + path + " is not a regular file";
    return false;
  }
  if (!ReadCapped(fd, out, maxBytes)) {
    error = std::string("fetch failed: cannot read ") + path + ": " + std::strerror(errno);
    return false;
  }
  if (static_cast<int64_t>(out.size()) > maxBytes) {
    error = "payload larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  return true;
}

// The name compared by conditions on the operating system. A platform that no branch names is
// reported as "linux".
const char* BuildOs() {
#if defined(__EMSCRIPTEN__)
  return "web";
#elif defined(__ANDROID__)
  return "android";
#elif defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

// Language and country from the locale of the environment ("de_AT.UTF-8" -> "de", "AT").
void LocaleFromEnvironment(std::string& language, std::string& country) {
  // The first variable that is set and not empty decides alone; later ones do not fill in what it
  // lacks.
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      value = v;
      break;
    }
  if (!value) return;
  std::string text = value;
  // The encoding and modifier are cut before the comparison, so "C.UTF-8" becomes "C" and gives
  // neither language nor country.
  text = text.substr(0, text.find_first_of(".@"));
  if (text == "C" || text == "POSIX") return;
  size_t sep = text.find_first_of("_-");
  // Only empty fields are filled, so values from the settings win. A plain "en" has no separator
  // and sets the language alone.
  if (language.empty()) language = text.substr(0, sep);
  if (country.empty() && sep != std::string::npos) country = text.substr(sep + 1);
}

// Seconds since the first call of this function, unaffected by changes of the system clock. They
// mean nothing in another run, so they serve for retry times and not for the age of a stored
// record.
double SteadySeconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calendar time, which can be compared between runs; cache records are stamped and aged with it.
double UnixSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

FetchRuleSettings RuleSettings(const ServiceSettings& s) {
  FetchRuleSettings r;
  // A negative interval in the settings counts as 0.
  r.minimumIntervalSeconds = std::max(0.0, s.remoteConfig.minimumFetchIntervalSeconds);
  r.forceNetwork = s.remoteConfig.forceNetworkFetch;
  // Scripted mode has no latency of any kind, retry delays included.
  r.backoffMinSeconds = s.scripted ? 0 : s.remoteConfig.retryBackoffMinSeconds;
  r.backoffMaxSeconds = s.scripted ? 0 : s.remoteConfig.retryBackoffMaxSeconds;
  r.seed = s.seed;
  return r;
}

std::string NewAnonymousId() {
  std::random_device rd;
  std::string id;
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id += kHex[rd() % 16];
  return id;
}

// Accepts exactly what NewAnonymousId produces: 32 hex digits in lower case. Upper case is
// refused, so one id has only one spelling.
bool ValidAnonymousId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::isupper(static_cast<unsigned char>(c)))
      return false;
  return true;
}

}  // namespace

// What a source hands to Finish, whether a served text, a file or a network transfer, so that all
// of them share one path for checks, caching and failure.
struct SimulatedRemoteConfig::Reply {
  HttpReply http;            // completed, status, body, validators
  std::string url;           // what was asked
  bool conditional = false;  // validators of the cache were sent
  bool local = false;        // a file or a served payload: no status line
  bool viaRules = false;     // a request of the fetch rules (not a served payload)
};

SimulatedRemoteConfig::SimulatedRemoteConfig(engine::MainThreadQueue& queue,
                                             std::string dataDirectory,
                                             const ServiceSettings& settings,
                                             std::function<double()> realClock,
                                             std::function<double()> wallClock)
    : queue_(queue),
      dataDirectory_(std::move(dataDirectory)),
      settings_(settings.remoteConfig),
      scripted_(settings.scripted),
      realClock_(realClock ? std::move(realClock) : SteadySeconds),
      wallClock_(wallClock ? std::move(wallClock) : UnixSeconds),
      rules_(RuleSettings(settings)) {
  device_.os = BuildOs();
  device_.language = settings_.language;
  device_.country = settings_.country;
  // This must follow the two assignments above, because it fills only the fields that the settings
  // left empty.
  LocaleFromEnvironment(device_.language, device_.country);
  for (const auto& [name, value] : settings_.userProperties) device_.userProperties[name] = value;
}

// Raises the flag that each CurlGet call was given, then joins, so no worker posts to the queue
// after this object is gone. Workers never take workersMutex_, so joining under the lock cannot
// deadlock. Replies already queued find `alive` expired and do nothing.
SimulatedRemoteConfig::~SimulatedRemoteConfig() {
  cancel_->store(true);
  std::lock_guard lock(workersMutex_);
  for (auto& w : workers_) w.thread.join();
}

// The caller must hold workersMutex_. A worker sets `done` as its last step, so the join here
// waits only for the thread's exit.
void SimulatedRemoteConfig::ReapWorkers() {
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
}

size_t SimulatedRemoteConfig::LiveWorkers() {
  std::lock_guard lock(workersMutex_);
  ReapWorkers();
  return workers_.size();
}

std::string SimulatedRemoteConfig::CachePath() const {
  return dataDirectory_ + "/remote_config_cache.json";
}
std::string SimulatedRemoteConfig::AnonymousIdPath() const {
  return dataDirectory_ + "/anonymous_id";
}

// The text answers every fetch made while reachable until StopServing is called, whereas the
// FailNext methods below each affect a single call.
void SimulatedRemoteConfig::ServePayload(std::string json) { served_ = std::move(json); }
void SimulatedRemoteConfig::StopServing() { served_.reset(); }
void SimulatedRemoteConfig::FailNextFetch(std::string error) { failNextFetch_ = std::move(error); }
void SimulatedRemoteConfig::FailNextInitialize(std::string error) {
  failNextInit_ = std::move(error);
}
void SimulatedRemoteConfig::FailNextSignIn(std::string error) {
  failNextSignIn_ = std::move(error);
}
// Takes effect at the next evaluation of a template; values already installed are not worked out
// again.
void SimulatedRemoteConfig::SetUserProperty(const std::string& name, const std::string& value) {
  device_.userProperties[name] = value;
}

// The outcome is decided now, but initialized_ changes only when the queue delivers it, so a
// sign-in started before the completion is refused.
void SimulatedRemoteConfig::InitializeAsync(std::function<void(const Status&)> completion) {
  Status result = Status::Ok();
  if (failNextInit_) {
    result = Status::Error(*failNextInit_);
    failNextInit_.reset();
    Diag("initialise failed: " + result.error);
  }
  AliveWeak alive = alive_;
  queue_.PostAfterRealSeconds(scripted_ ? 0 : settings_.signInLatencySeconds,
                              [this, alive, result, completion] {
                                if (alive.expired()) return;
                                if (result.ok) initialized_ = true;
                                if (completion) completion(result);
                              });
}

// The anonymous id of this install: the one on file, or a new one written there.
std::string SimulatedRemoteConfig::InstallId() {
  if (!playerId_.empty()) return playerId_;
  std::string text;
  if (ReadFile(AnonymousIdPath(), text, 256)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (ValidAnonymousId(text)) return text;
    Diag("anonymous id file is unreadable; a new id is made");
  }
  std::string id = NewAnonymousId(), error;
  if (!WriteFileAtomic(AnonymousIdPath(), id + "\n", error)) {
    Diag("anonymous id not written: " + error);
    return {};
  }
  return id;
}

void SimulatedRemoteConfig::SignInAnonymouslyAsync(std::function<void(const Status&)> completion) {
  Status result = Status::Ok();
  std::string id;
  if (failNextSignIn_) {
    result = Status::Error(*failNextSignIn_);
    failNextSignIn_.reset();
  } else if (!initialized_) {
    result = Status::Error("the services are not initialised");
  } else if (!reachable_) {
    result = Status::Error("no internet connection");
  } else {
    // The id is obtained at once, but playerId_ is set only on delivery, together with the success
    // report.
    id = InstallId();
    if (id.empty()) result = Status::Error("the anonymous id cannot be stored");
  }
  if (!result.ok) Diag("anonymous sign-in failed: " + result.error);
  AliveWeak alive = alive_;
  queue_.PostAfterRealSeconds(scripted_ ? 0 : settings_.signInLatencySeconds,
                              [this, alive, result, id, completion] {
                                if (alive.expired()) return;
                                if (result.ok) playerId_ = id;
                                if (completion) completion(result);
                              });
}

// Runs once for each waiting fetch, so three joined fetches that fail add 3 to stats_.failed. On
// failure values_ and origin_ stay as they were and the getters go on answering from the last good
// set. On success both are set before the event and the completion, so listeners already read the
// new values.
void SimulatedRemoteConfig::Complete(const Completion& completion, ValuesPtr values,
                                     FetchResponse response) {
  if (response.ok) {
    values_ = std::move(values);
    origin_ = response.origin;
    FetchCompleted.Emit(response);
  } else {
    ++stats_.failed;
    Diag("fetch failed: " + response.error);
    engine::Console::LogWarning("Remote configuration fetch failed: " + response.error);
  }
  if (completion) completion(response);
}

// Reports through the queue, as a real reply does; `alive` is tested on delivery because this
// object may be destroyed in between.
void SimulatedRemoteConfig::Fail(Completion completion, std::string error) {
  AliveWeak alive = alive_;
  FetchResponse r;
  r.error = std::move(error);
  queue_.Post([this, alive, completion = std::move(completion), r] {
    if (!alive.expired()) Complete(completion, nullptr, r);
  });
}

void SimulatedRemoteConfig::Succeed(Completion completion, ValuesPtr values, ConfigOrigin origin) {
  AliveWeak alive = alive_;
  FetchResponse r;
  r.ok = true;
  r.origin = origin;
  queue_.Post([this, alive, completion = std::move(completion), values, r] {
    if (!alive.expired()) Complete(completion, values, r);
  });
}

// Returns a pointer into cache_, or null when there is no usable record. A later StoreCache
// changes the record behind that pointer.
const CacheRecord* SimulatedRemoteConfig::Cache() {
  if (!cacheRead_) {
    // Set before the read, so a missing or damaged file is tried and reported only once.
    cacheRead_ = true;
    std::string text, error;
    // The cache holds a checked payload plus a few short fields.
    int64_t cap = settings_.maxPayloadBytes * 2 + 4096;
    if (ReadFile(CachePath(), text, cap)) {
      CacheRecord record;
      nlohmann::json checked;
      if (static_cast<int64_t>(text.size()) > cap)
        error = "larger than " + std::to_string(cap) + " bytes";
      else if (DecodeCache(text, record, error) &&
               CheckPayload(record.payload, settings_.maxPayloadBytes * 2, checked, error))
        cache_ = std::move(record);
      if (!cache_) Diag("cached configuration ignored: " + error);
    }
  }
  return cache_ ? &*cache_ : nullptr;
}

// Memory is updated first, so a failed write loses the record only for the next run. Setting
// cacheRead_ keeps a later Cache() from replacing it with the older file.
bool SimulatedRemoteConfig::StoreCache(const CacheRecord& record) {
  cache_ = record;
  cacheRead_ = true;
  std::string error;
  if (WriteFileAtomic(CachePath(), EncodeCache(record), error)) return true;
  Diag("cache not written: " + error);
  return false;
}

// The values a checked payload gives this install; a template's conditions are recorded.
ValuesPtr SimulatedRemoteConfig::Evaluate(const std::string& checkedPayload) {
  // With exceptions turned off, a parse error yields a discarded value, which is not an object and
  // so ends in null.
  nlohmann::json checked = nlohmann::json::parse(checkedPayload, nullptr, false);
  if (!checked.is_object()) return nullptr;
  auto values = std::make_shared<Values>();
  if (!IsTemplate(checked)) {
    values->object = std::move(checked);
    stats_.templateVersion.clear();
    stats_.conditions.clear();
    return values;
  }
  // The id is fetched only for templates, as a flat payload does not depend on the install.
  device_.installId = InstallId();
  Evaluation evaluation;
  values->object = EvaluatePayload(checked, device_, evaluation);
  for (const std::string& d : evaluation.diagnostics) Diag(d);
  stats_.templateVersion = evaluation.templateVersion;
  stats_.conditions = evaluation.conditionsHeld;
  std::string held;
  for (const std::string& c : evaluation.conditionsHeld) held += (held.empty() ? "" : ",") + c;
  Diag("template " +
       (evaluation.templateVersion.empty() ? std::string("(no version)")
                                           : evaluation.templateVersion) +
       ": conditions held: " + (held.empty() ? "none" : held));
  // Listeners are called before Complete installs the result, so the getters still answer from the
  // previous values at this point.
  ConditionsEvaluated.Emit(evaluation.conditionsHeld);
  return values;
}

// Turns one reply into one result for all waiting fetches. `values` stays null on every failing
// path, and that alone decides success below.
void SimulatedRemoteConfig::Finish(const Reply& reply, std::vector<Completion> waiting) {
  const HttpReply& h = reply.http;
  stats_.bytes += h.bytes;
  std::string error = h.error;
  ValuesPtr values;
  // Local replies carry no status, so being completed is enough for them; a network reply must
  // also be a 200.
  if (h.completed && (reply.local || h.status == 200)) {
    nlohmann::json checked;
    // A payload that fails the check leaves the cache untouched and its reason in `error`.
    if (CheckPayload(h.body, settings_.maxPayloadBytes, checked, error)) {
      CacheRecord record;
      // What is cached and evaluated is the checked object written out again, not the text as it
      // was received.
      record.payload = checked.dump();
      record.url = reply.url;
      record.etag = h.etag;
      record.lastModified = h.lastModified;
      record.fetchedAtUnixSeconds = wallClock_();
      record.maxAgeSeconds = ParseMaxAge(h.cacheControl);
      StoreCache(record);
      values = Evaluate(record.payload);
      Diag("fetch: " + reply.url + " answered " + (reply.local ? "locally" : "200") + ", " +
           std::to_string(h.bytes) + " bytes in " + std::to_string(h.seconds) + " s");
    }
  } else if (h.completed && h.status == 304 && reply.conditional && Cache()) {
    // Not modified: the cached payload is current again, with the reply's new validators.
    CacheRecord record = *Cache();
    // A 304 may leave out a validator; the stored one then stays in use for the next conditional
    // request.
    if (!h.etag.empty()) record.etag = h.etag;
    if (!h.lastModified.empty()) record.lastModified = h.lastModified;
    record.fetchedAtUnixSeconds = wallClock_();
    record.maxAgeSeconds = ParseMaxAge(h.cacheControl);
    StoreCache(record);
    ++stats_.notModified;
    values = Evaluate(record.payload);
    Diag("fetch: " + reply.url + " answered 304, " + std::to_string(h.bytes) + " bytes in " +
         std::to_string(h.seconds) + " s; the cached payload serves");
  } else if (h.completed) {
    error = "the server answered " + std::to_string(h.status) +
            (h.status >= 300 && h.status < 400 ? " (a redirect that is not followed)" : "");
  }
  // Served payloads leave the retry state alone. For the others, a 200 whose payload is refused
  // counts as a failure just like a lost connection.
  if (reply.viaRules) {
    if (values)
      rules_.RequestSucceeded();
    else
      rules_.RequestFailed(realClock_());
    if (!values && rules_.RetryAt() > 0)
      Diag("next request in " + std::to_string(rules_.RetryAt() - realClock_()) + " s");
  }
  // The rules are updated before the completions run, so a completion that fetches again is
  // decided on the new state.
  FetchResponse r;
  r.ok = values != nullptr;
  r.origin = values ? ConfigOrigin::Remote : ConfigOrigin::None;
  if (!values) r.error = error.empty() ? "fetch failed" : error;
  for (const Completion& c : waiting) Complete(c, values, r);
}

// The order of the checks matters: a forced failure comes first, then being offline, then a served
// text, and only then the fetch rules. The first three never touch the rules. The attributes are
// not used.
void SimulatedRemoteConfig::FetchConfigsAsync(const UserAttributes&, const AppAttributes&,
                                              Completion completion) {
  ++stats_.fetches;
  if (failNextFetch_) {
    std::string error = *failNextFetch_;
    failNextFetch_.reset();
    Fail(std::move(completion), error);
    return;
  }
  if (!reachable_) {  // offline: the cache or nothing
    if (const CacheRecord* cached = Cache()) {
      ++stats_.offlineFromCache;
      // Freshness is not asked about here; offline, a record of any age is used.
      Succeed(std::move(completion), Evaluate(cached->payload), ConfigOrigin::Cached);
    } else {
      Fail(std::move(completion), "offline and no cached configuration");
    }
    return;
  }
  AliveWeak alive = alive_;
  if (served_) {  // the script stands in for the server: always a fresh 200
    ++stats_.served;
    Reply reply;
    reply.url = "served by the session script";
    reply.local = true;
    reply.http.completed = true;
    // The text is copied into the reply, so a StopServing call before delivery does not change
    // this fetch.
    reply.http.body = *served_;
    queue_.Post([this, alive, reply, completion = std::move(completion)] {
      if (!alive.expired()) Finish(reply, {completion});
    });
    return;
  }
  const std::string url = settings_.url;
  const CacheRecord* cache = Cache();
  // Cache age is measured on the wall clock and retry delay on the steady one, so both times are
  // passed and must not be swapped.
  switch (rules_.Decide(wallClock_(), realClock_(), cache, url)) {
    case FetchRules::Action::Join:
      ++stats_.joined;
      // The completion is kept until the running request ends, and then gets the same result as
      // the fetch that started it.
      waiting_.push_back(std::move(completion));
      return;
    case FetchRules::Action::FromCache:
      ++stats_.cacheHits;
      Diag("fetch: answered from the cache (fresh for " +
           std::to_string(static_cast<long long>(rules_.FreshSeconds(*cache) -
                                                 (wallClock_() - cache->fetchedAtUnixSeconds))) +
           " s more)");
      Succeed(std::move(completion), Evaluate(cache->payload), ConfigOrigin::Cached);
      return;
    case FetchRules::Action::BackingOff:
      ++stats_.backedOff;
      Fail(std::move(completion),
           "not asked again yet: " + std::to_string(rules_.ConsecutiveFailures()) +
               " failed request(s), the next in " +
               std::to_string(static_cast<long long>(std::ceil(rules_.RetryAt() - realClock_()))) +
               " s");
      return;
    case FetchRules::Action::Request:
      break;
  }
  // Tested after the decision, so a cached answer remains possible without a URL, and before
  // RequestStarted, so no request is marked as running that would never finish.
  if (url.empty()) {
    Fail(std::move(completion), "no configuration URL is set");
    return;
  }
  ++stats_.requests;
  rules_.RequestStarted();
  waiting_.push_back(std::move(completion));
  // Every fetch joined to this request completes with its result.
  auto finishWaiting = [this, alive](const Reply& reply) {
    if (alive.expired()) return;
    // The list is taken out before Finish runs the completions, so one that fetches again joins a
    // new list and not the one being walked.
    std::vector<Completion> waiting = std::move(waiting_);
    waiting_.clear();
    Finish(reply, std::move(waiting));
  };
  if (url.rfind("file://", 0) == 0) {
    Reply reply;
    reply.url = url;
    reply.local = true;
    reply.viaRules = true;
    // A failed read leaves `completed` false with its reason in `error`, which Finish passes on.
    // The read happens at once, but the result is still posted.
    reply.http.completed =
        ReadLocalPayload(url, settings_.maxPayloadBytes, reply.http.body, reply.http.error);
    reply.http.bytes = static_cast<int64_t>(reply.http.body.size());
    queue_.Post([finishWaiting, reply] { finishWaiting(reply); });
    return;
  }
  // A network request: on a worker thread, which no frame waits for; later fetches join it.
  HttpRequest request;
  request.url = url;
  // Validators are sent only when the record came from this same URL; otherwise a 304 would
  // confirm a different document. They are copied into the request, so the worker never reads
  // cache_.
  bool conditional =
      cache && cache->url == url && (!cache->etag.empty() || !cache->lastModified.empty());
  if (conditional) {
    request.ifNoneMatch = cache->etag;
    request.ifModifiedSince = cache->lastModified;
  }
  TransferLimits s{settings_.connectTimeoutSeconds, settings_.totalTimeoutSeconds,
                   settings_.lowSpeedBytesPerSecond, settings_.lowSpeedSeconds,
                   settings_.maxPayloadBytes};
  engine::MainThreadQueue* queue = &queue_;
#ifdef __EMSCRIPTEN__
  // The browser has no worker thread here: the page's fetch runs while frames go on and its
  // result completes on the main loop, through the same checks, cache and failure paths. The
  // page's fetch sends no validators, so every browser request is a full one.
  (void)s;
  (void)request;
  (void)conditional;
  BrowserFetch(url, settings_.totalTimeoutSeconds, settings_.maxPayloadBytes,
               [finishWaiting, url, queue](bool ok, std::string body, std::string error) {
                 Reply reply;
                 reply.url = url;
                 reply.viaRules = true;
                 reply.http.completed = ok;
                 // Finish accepts a network reply only with status 200, so a successful page fetch
                 // is given that number.
                 reply.http.status = ok ? 200 : 0;
                 reply.http.bytes = static_cast<int64_t>(body.size());
                 reply.http.body = std::move(body);
                 reply.http.error = std::move(error);
                 queue->Post([finishWaiting, reply] { finishWaiting(reply); });
               });
#else
  std::lock_guard lock(workersMutex_);
  // Ended threads are joined whenever a new one starts, so they do not pile up over a long
  // session.
  ReapWorkers();
  auto done = std::make_shared<std::atomic<bool> >(false);
  auto cancel = cancel_;
  // The worker captures no member directly: finishWaiting holds `this` but runs only from the
  // queue, after its `alive` test. The queue itself must outlive this object.
  std::thread worker([finishWaiting, request, conditional, s, queue, done, cancel] {
    Reply reply;
    reply.url = request.url;
    reply.conditional = conditional;
    reply.viaRules = true;
    reply.http = CurlGet(request, s, *cancel);
    queue->Post([finishWaiting, reply] { finishWaiting(reply); });
    // Set last, after the reply is posted, because ReapWorkers joins as soon as it sees the flag.
    done->store(true);
  });
  workers_.push_back({std::move(worker), std::move(done)});
#endif
}

// The result points into values_ and is valid only until another fetch replaces them. It must be
// cast back to const nlohmann::json* and nothing else.
const void* SimulatedRemoteConfig::Lookup(const std::string& key) const {
  if (!values_) return nullptr;
  auto it = values_->object.find(key);
  return it == values_->object.end() ? nullptr : &*it;
}

// True for a key of any type, so a getter can still answer its default for a key reported here.
bool SimulatedRemoteConfig::HasKey(const std::string& key) const { return Lookup(key) != nullptr; }

namespace {
template <class T>
T WrongType(const std::string& key, const char* type, T defaultValue) {
  Diag("value of \"" + key + "\" cannot be read as " + type + "; the default is answered");
  return defaultValue;
}
}  // namespace

bool SimulatedRemoteConfig::GetBool(const std::string& key, bool defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_boolean()) return v->get<bool>();
  return WrongType(key, "a bool", defaultValue);
}

// Accepts whole numbers in int range, also when written as a fraction: 3.0 gives 3, while 3.5 and
// 4294967295 give the default.
int SimulatedRemoteConfig::GetInt(const std::string& key, int defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_number_integer()) {
    // Unsigned values are compared as unsigned; read as int64_t first, 18446744073709551615 would
    // become -1 and pass the range test.
    if (v->is_number_unsigned() ? v->get<uint64_t>() <= static_cast<uint64_t>(INT_MAX)
                                : (v->get<int64_t>() >= INT_MIN && v->get<int64_t>() <= INT_MAX))
      return static_cast<int>(v->get<int64_t>());
  } else if (v->is_number_float()) {
    double d = v->get<double>();
    // The range is tested before the cast, because converting an out-of-range double to int is
    // undefined.
    if (std::isfinite(d) && d == std::floor(d) && d >= INT_MIN && d <= INT_MAX)
      return static_cast<int>(d);
  }
  return WrongType(key, "a 32-bit whole number", defaultValue);
}

double SimulatedRemoteConfig::GetDouble(const std::string& key, double defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  // Whole numbers are accepted too; beyond 2^53 the result may be rounded.
  if (v->is_number()) return v->get<double>();
  return WrongType(key, "a number", defaultValue);
}

float SimulatedRemoteConfig::GetFloat(const std::string& key, float defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_number()) {
    double d = v->get<double>();
    // The bound is the largest finite float. A larger value such as 1e39 has no defined conversion
    // and gets the default, while extra digits within range are rounded.
    if (std::fabs(d) <= 3.4028234663852886e38) return static_cast<float>(d);
  }
  return WrongType(key, "a float", defaultValue);
}

std::string SimulatedRemoteConfig::GetString(const std::string& key,
                                             const std::string& defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  // Nothing is converted to text: a stored number 5 gives the default, not "5".
  if (v->is_string()) return v->get<std::string>();
  return WrongType(key, "a text", defaultValue);
}

}  // namespace services::remoteconfig
