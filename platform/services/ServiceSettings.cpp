/*
 * Reads the services JSON object into typed settings and supplies the built-in defaults of the two
 * ad networks. ParseServiceSettings works on a copy of the caller's settings and passes each
 * section to a Reader or to ParseNetwork, which calls ParsePolicy per format; the copy replaces
 * the original after the last check. The first problem ends the parse, and the shared error text
 * then holds its path and reason. An absent key keeps the value already in the copy, so what the
 * caller passes in acts as the defaults.
 */
#include "platform/services/ServiceSettings.h"

#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/services/firebase/FirebaseAnalyticsSdk.h"

namespace services {
namespace {

using nlohmann::json;

// One reader per object: checks for unknown keys and reads typed fields with path-named errors.
class Reader {
 public:
  // Keeps references to the object and to the error text, so both must outlive the reader; the
  // path is its own copy.
  Reader(const json& object, std::string path, std::string& error)
      : object_(object), path_(std::move(path)), error_(error) {}

  // Has to run before Only, whose it.key() throws when the value is an array or a plain number or
  // text.
  bool IsObject() {
    if (object_.is_object()) return true;
    return Fail(path_, "expected an object");
  }
  // Refuses a misspelt key, which would otherwise count as absent and silently leave the default
  // in force.
  bool Only(std::initializer_list<const char*> keys) {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == k;
      if (!known) return Fail(path_ + "." + it.key(), "unknown key");
    }
    return true;
  }
  // An absent key counts as success and leaves `out` as it was, without testing that old value
  // against the range. This lets callers chain the reads with || and stop at the first false.
  bool Number(const char* key, double& out, double min, double max) {
    if (!object_.contains(key)) return true;
    const json& v = object_[key];
    if (!v.is_number()) return Fail(Path(key), "expected a number");
    double d = v.get<double>();
    // NaN compares false with both bounds, so the range test alone would let it through.
    if (!std::isfinite(d) || d < min || d > max)
      return Fail(Path(key), "expected a number from " + Num(min) + " to " + Num(max));
    out = d;
    return true;
  }
  bool Bool(const char* key, bool& out) {
    if (!object_.contains(key)) return true;
    if (!object_[key].is_boolean()) return Fail(Path(key), "expected true or false");
    out = object_[key].get<bool>();
    return true;
  }
  bool Text(const char* key, std::string& out) {
    if (!object_.contains(key)) return true;
    if (!object_[key].is_string()) return Fail(Path(key), "expected a text");
    out = object_[key].get<std::string>();
    return true;
  }
  bool Integer(const char* key, int64_t& out, int64_t min, int64_t max) {
    if (!object_.contains(key)) return true;
    const json& v = object_[key];
    // True for signed and unsigned integers but not for floats, so 4096.0 is refused although its
    // value is whole.
    if (!v.is_number_integer()) return Fail(Path(key), "expected a whole number");
    // JSON integers above INT64_MAX would wrap in the conversion below: 18446744073709551615 would
    // become -1 and pass a range that admits negatives. The comparison is unsigned, so `max` must
    // not be negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max))
      return Fail(Path(key), "expected a whole number from " + std::to_string(min) + " to " +
                                 std::to_string(max));
    int64_t i = v.get<int64_t>();
    if (i < min || i > max)
      return Fail(Path(key), "expected a whole number from " + std::to_string(min) + " to " +
                                 std::to_string(max));
    out = i;
    return true;
  }
  bool Has(const char* key) const { return object_.contains(key); }
  // Callers check Has first, because the const operator[] cannot insert a missing key and has no
  // defined result for one. The reference points into the caller's document.
  const json& At(const char* key) const { return object_[key]; }
  std::string Path(const std::string& key) const { return path_ + "." + key; }
  // The constant false lets a caller record the error and leave in one return statement.
  bool Fail(const std::string& path, const std::string& what) {
    error_ = path + ": " + what;
    return false;
  }

 private:
  static std::string Num(double d) {
    char buf[32];
    // %g keeps six significant digits, so a bound of 1000000 appears in the message as 1e+06.
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
  }
  const json& object_;
  std::string path_;
  std::string& error_;
};

// Writes into `p` field by field, so a failure can leave it half updated; that is harmless only
// because `p` belongs to the working copy that ParseServiceSettings then drops.
bool ParsePolicy(const json& j, const std::string& path, FormatPolicy& p, std::string& error) {
  Reader r(j, path, error);
  if (!r.IsObject() ||
      !r.Only({"fillRate", "loadLatencyMinSeconds", "loadLatencyMaxSeconds", "showFailureRate",
               "adDurationSeconds", "ecpmMin", "ecpmMax", "refreshSeconds", "expirySeconds"}))
    return false;
  constexpr double kBig = 1e6;
  if (!r.Number("fillRate", p.fillRate, 0, 1) ||
      !r.Number("loadLatencyMinSeconds", p.loadLatencyMinSeconds, 0, kBig) ||
      !r.Number("loadLatencyMaxSeconds", p.loadLatencyMaxSeconds, 0, kBig) ||
      !r.Number("showFailureRate", p.showFailureRate, 0, 1) ||
      !r.Number("adDurationSeconds", p.adDurationSeconds, 0, kBig) ||
      !r.Number("ecpmMin", p.ecpmMin, 0, kBig) || !r.Number("ecpmMax", p.ecpmMax, 0, kBig) ||
      !r.Number("refreshSeconds", p.refreshSeconds, 0, kBig) ||
      !r.Number("expirySeconds", p.expirySeconds, 0, kBig))
    return false;
  // Compares the merged values, not just the ones in the JSON. With the default banner range of
  // 0.3 to 1.2, setting only the minimum to 2 fails here; the maximum must be raised with it.
  // Equal bounds pass and give a fixed latency.
  if (p.loadLatencyMaxSeconds < p.loadLatencyMinSeconds)
    return r.Fail(r.Path("loadLatencyMaxSeconds"), "must not be below loadLatencyMinSeconds");
  if (p.ecpmMax < p.ecpmMin) return r.Fail(r.Path("ecpmMax"), "must not be below ecpmMin");
  return true;
}

bool ParseNetwork(const json& j, const std::string& path, const std::vector<AdFormat>& formats,
                  bool hasNetworkNames, NetworkSettings& n, std::string& error) {
  Reader r(j, path, error);
  if (!r.IsObject()) return false;
  // Where the caller does not allow network names, the key is refused here as unknown, so the
  // networkNames block below needs no check of its own.
  if (hasNetworkNames ? !r.Only({"initLatencySeconds", "formats", "networkNames",
                                 "failedLoadMinIntervalSeconds"})
                      : !r.Only({"initLatencySeconds", "formats", "failedLoadMinIntervalSeconds"}))
    return false;
  if (!r.Number("initLatencySeconds", n.initLatencySeconds, 0, 1e6) ||
      !r.Number("failedLoadMinIntervalSeconds", n.failedLoadMinIntervalSeconds, 0, 1e6))
    return false;
  if (r.Has("networkNames")) {
    const json& names = r.At("networkNames");
    if (!names.is_array() || names.empty())
      return r.Fail(r.Path("networkNames"), "expected a non-empty list of texts");
    // Collected apart and then assigned, so the given names replace the default list instead of
    // being added to it.
    std::vector<std::string> list;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!names[i].is_string() || names[i].get<std::string>().empty())
        return r.Fail(r.Path("networkNames") + "[" + std::to_string(i) + "]",
                      "expected a non-empty text");
      list.push_back(names[i].get<std::string>());
    }
    n.networkNames = list;
  }
  if (r.Has("formats")) {
    const json& fj = r.At("formats");
    std::string fpath = r.Path("formats");
    if (!fj.is_object()) return r.Fail(fpath, "expected an object");
    for (auto it = fj.begin(); it != fj.end(); ++it) {
      AdFormat f;
      bool known = ParseAdFormat(it.key(), f);
      bool offered = false;
      // `f` is set only when the name parsed, hence the test of `known` before it is read. A real
      // format can still be refused: "mrec" parses, but the list passed for admob lacks it.
      for (AdFormat g : formats) offered = offered || (known && g == f);
      if (!offered) return r.Fail(fpath + "." + it.key(), "unknown ad format for this network");
      if (!ParsePolicy(it.value(), fpath + "." + it.key(), n.Policy(f), error)) return false;
    }
  }
  return true;
}

}  // namespace

NetworkSettings ServiceSettings::DefaultAdmob() {
  NetworkSettings n;
  n.initLatencySeconds = 0.5;
  // The values follow the field order of FormatPolicy: fill rate, latency bounds, show failure
  // rate, duration, eCPM bounds, refresh. Reordering the struct would shift them without a compile
  // error. The ninth field, expirySeconds, is omitted and stays 0.
  n.Policy(AdFormat::Banner) = {0.9, 0.3, 1.2, 0.0, 0.0, 0.2, 1.0, 0.0};
  // The admob section accepts neither MRec nor Rewarded, but DefaultMax copies this table and the
  // max section accepts both.
  n.Policy(AdFormat::MRec) = {0.85, 0.3, 1.2, 0.0, 0.0, 0.5, 2.0, 0.0};
  n.Policy(AdFormat::Interstitial) = {0.85, 0.5, 2.0, 0.02, 5.0, 2.0, 8.0, 0.0};
  n.Policy(AdFormat::RewardedInterstitial) = {0.8, 0.5, 2.0, 0.02, 15.0, 5.0, 15.0, 0.0};
  n.Policy(AdFormat::Rewarded) = {0.8, 0.5, 2.0, 0.02, 15.0, 5.0, 15.0, 0.0};
  n.Policy(AdFormat::AppOpen) = {0.85, 0.5, 2.0, 0.02, 5.0, 1.0, 5.0, 0.0};
  // Lifetimes of a loaded ad: app-open 4 hours, the other full-screen formats 1 hour.
  for (AdFormat f : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::RewardedInterstitial})
    n.Policy(f).expirySeconds = 3600;
  // Expiry has to be set after the table, since assigning a whole policy puts it back to 0.
  n.Policy(AdFormat::AppOpen).expirySeconds = 4 * 3600;
  return n;
}

NetworkSettings ServiceSettings::DefaultMax() {
  // Starts from the AdMob table, so changing a policy there changes the MAX default too.
  NetworkSettings n = DefaultAdmob();
  n.initLatencySeconds = 1.0;
  n.networkNames = {"AppLovin"};
  return n;
}

bool ParseServiceSettings(const nlohmann::json& services, ServiceSettings& out,
                          std::string& error) {
  ServiceSettings s = out;
  Reader r(services, "services", error);
  if (!r.IsObject() || !r.Only({"seed", "scripted", "testMode", "admob", "max", "firebase",
                                "solarengine", "remoteConfig", "analyticsFile"}))
    return false;
  // Integer works on int64_t, so the top bit is cleared to keep the starting value non-negative:
  // 2^63 + 5 goes in as 5.
  int64_t seed = static_cast<int64_t>(s.seed & 0x7fffffffffffffffULL);
  if (!r.Integer("seed", seed, 0, INT64_MAX)) return false;
  s.seed = static_cast<uint64_t>(seed);
  if (!r.Bool("scripted", s.scripted) || !r.Bool("testMode", s.testMode)) return false;
  if (r.Has("admob") && !ParseNetwork(r.At("admob"), r.Path("admob"),
                                      {AdFormat::Banner, AdFormat::Interstitial,
                                       AdFormat::RewardedInterstitial, AdFormat::AppOpen},
                                      false, s.admob, error))
    return false;
  if (r.Has("max") && !ParseNetwork(r.At("max"), r.Path("max"),
                                    {AdFormat::Banner, AdFormat::MRec, AdFormat::Interstitial,
                                     AdFormat::Rewarded, AdFormat::AppOpen},
                                    true, s.max, error))
    return false;
  if (r.Has("firebase")) {
    Reader f(r.At("firebase"), r.Path("firebase"), error);
    if (!f.IsObject() || !f.Only({"dependencyStatus", "checkLatencySeconds"}) ||
        !f.Text("dependencyStatus", s.firebase.dependencyStatus) ||
        !f.Number("checkLatencySeconds", s.firebase.checkLatencySeconds, 0, 60))
      return false;
    // Only the success of the parse matters; the settings keep the text and `status` is discarded.
    firebase::DependencyStatus status;
    if (!firebase::ParseDependencyStatus(s.firebase.dependencyStatus, status))
      return f.Fail(f.Path("dependencyStatus"),
                    "unknown dependency status \"" + s.firebase.dependencyStatus + "\"");
  }
  if (r.Has("solarengine")) {
    Reader f(r.At("solarengine"), r.Path("solarengine"), error);
    // Integer needs an int64_t, so the code passes through a local that starts at the current
    // value, which an absent key preserves. The INT32 bounds make the cast back lossless.
    int64_t code = s.solarengine.attributionCode;
    if (!f.IsObject() ||
        !f.Only({"initLatencySeconds", "attributionLatencySeconds", "attributionCode"}) ||
        !f.Number("initLatencySeconds", s.solarengine.initLatencySeconds, 0, 1e6) ||
        !f.Number("attributionLatencySeconds", s.solarengine.attributionLatencySeconds, 0, 1e6) ||
        !f.Integer("attributionCode", code, INT32_MIN, INT32_MAX))
      return false;
    s.solarengine.attributionCode = static_cast<int>(code);
  }
  if (r.Has("remoteConfig")) {
    Reader f(r.At("remoteConfig"), r.Path("remoteConfig"), error);
    auto& rc = s.remoteConfig;
    // The default minimumFetchIntervalSeconds of -1 lies outside the range accepted here, so it
    // survives only when the key is absent; a file cannot ask for it.
    if (!f.IsObject() ||
        !f.Only({"url", "connectTimeoutSeconds", "totalTimeoutSeconds", "lowSpeedBytesPerSecond",
                 "lowSpeedSeconds", "maxPayloadBytes", "signInLatencySeconds",
                 "minimumFetchIntervalSeconds", "forceNetworkFetch", "retryBackoffMinSeconds",
                 "retryBackoffMaxSeconds", "language", "country", "userProperties"}) ||
        !f.Text("url", rc.url) ||
        !f.Number("connectTimeoutSeconds", rc.connectTimeoutSeconds, 0.001, 60) ||
        !f.Number("totalTimeoutSeconds", rc.totalTimeoutSeconds, 0.001, 60) ||
        !f.Number("lowSpeedBytesPerSecond", rc.lowSpeedBytesPerSecond, 0, 1e9) ||
        !f.Number("lowSpeedSeconds", rc.lowSpeedSeconds, 1, 60) ||
        !f.Integer("maxPayloadBytes", rc.maxPayloadBytes, 2, 64 * 1024 * 1024) ||
        !f.Number("signInLatencySeconds", rc.signInLatencySeconds, 0, 60) ||
        !f.Number("minimumFetchIntervalSeconds", rc.minimumFetchIntervalSeconds, 0, 30 * 86400.0) ||
        !f.Bool("forceNetworkFetch", rc.forceNetworkFetch) ||
        !f.Number("retryBackoffMinSeconds", rc.retryBackoffMinSeconds, 0, 86400) ||
        !f.Number("retryBackoffMaxSeconds", rc.retryBackoffMaxSeconds, 0, 86400) ||
        !f.Text("language", rc.language) || !f.Text("country", rc.country))
      return false;
    if (!rc.url.empty() && rc.url.rfind("file://", 0) != 0 && rc.url.rfind("http://", 0) != 0 &&
        rc.url.rfind("https://", 0) != 0)
      return f.Fail(f.Path("url"), "expected a file://, http:// or https:// URL");
    // Checks merged values as well: raising only the minimum to 700 fails against the default
    // maximum of 600.
    if (rc.retryBackoffMaxSeconds < rc.retryBackoffMinSeconds)
      return f.Fail(f.Path("retryBackoffMaxSeconds"), "must not be below retryBackoffMinSeconds");
    if (f.Has("userProperties")) {
      const json& props = f.At("userProperties");
      if (!props.is_object())
        return f.Fail(f.Path("userProperties"), "expected an object of texts");
      // The given properties replace the earlier list, so an empty object removes them all.
      // nlohmann::json iterates by sorted key, so the list does not keep the order of the file.
      rc.userProperties.clear();
      for (auto it = props.begin(); it != props.end(); ++it) {
        if (!it.value().is_string())
          return f.Fail(f.Path("userProperties") + "." + it.key(), "expected a text");
        rc.userProperties.emplace_back(it.key(), it.value().get<std::string>());
      }
    }
  }
  if (r.Has("analyticsFile")) {
    Reader f(r.At("analyticsFile"), r.Path("analyticsFile"), error);
    // The upper bound is built from int64_t{1} because shifting a 32-bit int by 40 is undefined.
    if (!f.IsObject() || !f.Only({"maxBytes"}) ||
        !f.Integer("maxBytes", s.analyticsFile.maxBytes, 4096, int64_t{1} << 40))
      return false;
  }
  out = s;
  return true;
}

}  // namespace services
