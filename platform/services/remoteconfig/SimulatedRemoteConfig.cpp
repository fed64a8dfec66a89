#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/engine/InputLimits.h"
#ifdef __EMSCRIPTEN__
#include "platform/services/remoteconfig/BrowserFetch.h"
#else
#include <curl/curl.h>
#endif

#include "platform/engine/FileSync.h"
#include "platform/engine/Log.h"

namespace services::remoteconfig {

struct SimulatedRemoteConfig::Values {
  nlohmann::json object;
};

namespace {

using ValuesPtr = std::shared_ptr<const SimulatedRemoteConfig::Values>;

void Diag(const std::string& text) { engine::Console::Diagnostic("remoteconfig", text); }

// Parses a payload: a JSON object no larger than the cap. Returns the values or sets `error`.
ValuesPtr ParsePayload(const std::string& text, int64_t maxBytes, std::string& error) {
  if (static_cast<int64_t>(text.size()) > maxBytes) {
    error = "payload larger than " + std::to_string(maxBytes) + " bytes";
    return nullptr;
  }
  std::string deep;
  if (!engine::CheckJsonDepth(text, engine::kMaxJsonDepth, deep)) {
    error = "payload " + engine::JsonDepthError(deep, engine::kMaxJsonDepth);
    return nullptr;
  }
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    error = "payload is not valid JSON";
    return nullptr;
  }
  if (!j.is_object()) {
    error = "payload is not a JSON object";
    return nullptr;
  }
  auto v = std::make_shared<SimulatedRemoteConfig::Values>();
  v->object = std::move(j);
  return v;
}

bool ReadFile(const std::string& path, std::string& out, int64_t maxBytes) {
  std::string error;
  return engine::ReadFileCapped(path, static_cast<size_t>(maxBytes), out, error);
}

// Writes `text` to `path` atomically with user-only rights: temp file, fsync, rename.
bool WriteFileAtomic(const std::string& path, const std::string& text, std::string& error) {
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());  // created 0600
  if (fd < 0) {
    error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && engine::SyncFile(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(name.data(), path.c_str()) == 0;
  if (!ok) {
    error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    ::unlink(name.data());
  }
  return ok;
}

#ifndef __EMSCRIPTEN__
struct Download {
  std::string body;
  int64_t cap = 0;
  bool oversize = false;
};

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<Download*>(user);
  size_t n = size * count;
  // CURLOPT_MAXFILESIZE does not apply to file:// URLs, so the cap is kept here for all.
  if (static_cast<int64_t>(d->body.size() + n) > d->cap) {
    d->oversize = true;
    return 0;
  }
  d->body.append(data, n);
  return n;
}

// Aborts a transfer once the service is being destroyed.
int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

bool FetchUrl(const RemoteConfigSettings& s, std::atomic<bool>& cancel, std::string& body,
              std::string& error) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    error = "libcurl could not start";
    return false;
  }
  Download d;
  d.cap = s.maxPayloadBytes;
  curl_easy_setopt(curl, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutSeconds * 1000));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(s.totalTimeoutSeconds * 1000));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxPayloadBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (d.oversize || rc == CURLE_FILESIZE_EXCEEDED) {
    error = "payload larger than " + std::to_string(s.maxPayloadBytes) + " bytes";
    return false;
  }
  if (rc != CURLE_OK) {
    error = std::string("fetch failed: ") + curl_easy_strerror(rc);
    return false;
  }
  body = std::move(d.body);
  return true;
}
#endif

// What a finished download comes to, on either path: the payload parsed, the cache written
// when it is good, or the error.
ValuesPtr FinishDownload(bool got, const std::string& body, std::string error,
                         const RemoteConfigSettings& s, const std::string& cachePath,
                         FetchResponse& r) {
  ValuesPtr values;
  if (got) values = ParsePayload(body, s.maxPayloadBytes, error);
  if (values) {
    r.ok = true;
    r.origin = ConfigOrigin::Remote;
    std::string cacheError;
    if (!WriteFileAtomic(cachePath, body, cacheError)) Diag("cache not written: " + cacheError);
  } else {
    r.error = error;
  }
  return values;
}

std::string NewAnonymousId() {
  std::random_device rd;
  std::string id;
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id += kHex[rd() % 16];
  return id;
}

bool ValidAnonymousId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c)))
      return false;
  return true;
}

}  // namespace

SimulatedRemoteConfig::SimulatedRemoteConfig(engine::MainThreadQueue& queue, std::string dataDirectory,
                                             const ServiceSettings& settings)
    : queue_(queue),
      dataDirectory_(std::move(dataDirectory)),
      settings_(settings.remoteConfig),
      scripted_(settings.scripted) {
#ifndef __EMSCRIPTEN__
  static const CURLcode kGlobal = curl_global_init(CURL_GLOBAL_DEFAULT);  // once, frame thread
  if (kGlobal != CURLE_OK) Diag("libcurl global initialisation failed");
#endif
}

SimulatedRemoteConfig::~SimulatedRemoteConfig() {
  cancel_->store(true);
  std::lock_guard lock(workersMutex_);
  for (auto& w : workers_) w.thread.join();
}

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
std::string SimulatedRemoteConfig::AnonymousIdPath() const { return dataDirectory_ + "/anonymous_id"; }

void SimulatedRemoteConfig::ServePayload(std::string json) { served_ = std::move(json); }
void SimulatedRemoteConfig::StopServing() { served_.reset(); }
void SimulatedRemoteConfig::FailNextFetch(std::string error) { failNextFetch_ = std::move(error); }
void SimulatedRemoteConfig::FailNextInitialize(std::string error) { failNextInit_ = std::move(error); }
void SimulatedRemoteConfig::FailNextSignIn(std::string error) { failNextSignIn_ = std::move(error); }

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
    std::string text;
    if (ReadFile(AnonymousIdPath(), text, 256)) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (ValidAnonymousId(text)) id = text;
      else Diag("anonymous id file is unreadable; a new id is made");
    }
    if (id.empty()) {
      id = NewAnonymousId();
      std::string error;
      if (!WriteFileAtomic(AnonymousIdPath(), id + "\n", error)) {
        result = Status::Error(error);
        id.clear();
      }
    }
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

void SimulatedRemoteConfig::Complete(const std::function<void(const FetchResponse&)>& completion,
                                     ValuesPtr values, FetchResponse response) {
  if (response.ok) {
    values_ = std::move(values);
    origin_ = response.origin;
    FetchCompleted.Emit(response);
  } else {
    Diag("fetch failed: " + response.error);
  }
  if (completion) completion(response);
}

void SimulatedRemoteConfig::FetchConfigsAsync(const UserAttributes&, const AppAttributes&,
                                              std::function<void(const FetchResponse&)> completion) {
  AliveWeak alive = alive_;
  auto post = [this, alive, completion](ValuesPtr values, FetchResponse response) {
    queue_.Post([this, alive, completion, values, response] {
      if (!alive.expired()) Complete(completion, values, response);
    });
  };
  if (failNextFetch_) {
    FetchResponse r;
    r.error = *failNextFetch_;
    failNextFetch_.reset();
    post(nullptr, r);
    return;
  }
  if (!reachable_) {  // offline: the cache or nothing
    FetchResponse r;
    std::string text, error;
    ValuesPtr cached;
    if (ReadFile(CachePath(), text, settings_.maxPayloadBytes + 1)) {
      cached = ParsePayload(text, settings_.maxPayloadBytes, error);
      if (!cached) Diag("cached configuration ignored: " + error);
    }
    if (cached) {
      r.ok = true;
      r.origin = ConfigOrigin::Cached;
    } else {
      r.error = "offline and no cached configuration";
    }
    post(cached, r);
    return;
  }
  RemoteConfigSettings s = settings_;
  std::optional<std::string> served = served_;
  std::string cachePath = CachePath();
  engine::MainThreadQueue* queue = &queue_;
#ifdef __EMSCRIPTEN__
  // The browser has no worker thread here: the page's fetch runs while frames go on and its
  // result completes on the main loop, through the same parse, cache and failure paths.
  queue->BeginWork();
  auto finish = [this, alive, completion, s, cachePath, queue](bool got, std::string body,
                                                              std::string error) {
    FetchResponse r;
    ValuesPtr values = FinishDownload(got, body, std::move(error), s, cachePath, r);
    queue->Post([this, alive, completion, values, r] {
      if (!alive.expired()) Complete(completion, values, r);
    });
    queue->EndWork();
  };
  if (served)
    finish(true, *served, {});
  else if (s.url.empty())
    finish(false, {}, "no configuration URL is set");
  else
    BrowserFetch(s.url, s.totalTimeoutSeconds, s.maxPayloadBytes, std::move(finish));
#else
  std::lock_guard lock(workersMutex_);
  ReapWorkers();
  queue->BeginWork();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto cancel = cancel_;
  std::thread worker([this, alive, completion, s, served, cachePath, queue, done, cancel] {
    FetchResponse r;
    std::string body, error;
    bool got = false;
    if (served) {
      body = *served;
      got = true;
    } else if (s.url.empty()) {
      error = "no configuration URL is set";
    } else {
      got = FetchUrl(s, *cancel, body, error);
    }
    ValuesPtr values = FinishDownload(got, body, std::move(error), s, cachePath, r);
    queue->Post([this, alive, completion, values, r] {
      if (!alive.expired()) Complete(completion, values, r);
    });
    done->store(true);  // before EndWork: a caller that saw the work end can reap this worker
    queue->EndWork();
  });
  workers_.push_back({std::move(worker), std::move(done)});
#endif
}

const void* SimulatedRemoteConfig::Lookup(const std::string& key) const {
  if (!values_) return nullptr;
  auto it = values_->object.find(key);
  return it == values_->object.end() ? nullptr : &*it;
}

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

int SimulatedRemoteConfig::GetInt(const std::string& key, int defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() ? v->get<uint64_t>() <= static_cast<uint64_t>(INT_MAX)
                                : (v->get<int64_t>() >= INT_MIN && v->get<int64_t>() <= INT_MAX))
      return static_cast<int>(v->get<int64_t>());
  } else if (v->is_number_float()) {
    double d = v->get<double>();
    if (std::isfinite(d) && d == std::floor(d) && d >= INT_MIN && d <= INT_MAX)
      return static_cast<int>(d);
  }
  return WrongType(key, "a 32-bit whole number", defaultValue);
}

double SimulatedRemoteConfig::GetDouble(const std::string& key, double defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_number()) return v->get<double>();
  return WrongType(key, "a number", defaultValue);
}

float SimulatedRemoteConfig::GetFloat(const std::string& key, float defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_number()) {
    double d = v->get<double>();
    if (std::fabs(d) <= 3.4028234663852886e38) return static_cast<float>(d);
  }
  return WrongType(key, "a float", defaultValue);
}

std::string SimulatedRemoteConfig::GetString(const std::string& key,
                                             const std::string& defaultValue) const {
  auto* v = static_cast<const nlohmann::json*>(Lookup(key));
  if (!v) return defaultValue;
  if (v->is_string()) return v->get<std::string>();
  return WrongType(key, "a text", defaultValue);
}

}  // namespace services::remoteconfig
