// Operator settings as the game reads them (data/settings.json, loaded by the program):
// a flat table of dotted keys ("ads.maxSdkKey", "ads.admob.bannerId") to values. Game code asks
// for the type it needs with a fallback; a missing key or a value of another type answers the
// fallback, so scene values stay in force where the operator set nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

class Settings {
 public:
  using Value = std::variant<bool, double, std::string>;
  void Set(const std::string& key, Value v) { values_[key] = std::move(v); }
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  std::optional<std::string> GetString(const std::string& key) const;
  std::optional<double> GetNumber(const std::string& key) const;
  std::optional<bool> GetBool(const std::string& key) const;
  std::string String(const std::string& key, const std::string& fallback) const {
    return GetString(key).value_or(fallback);
  }
  double Number(const std::string& key, double fallback) const {
    return GetNumber(key).value_or(fallback);
  }
  bool Bool(const std::string& key, bool fallback) const { return GetBool(key).value_or(fallback); }
  std::vector<std::string> Keys(const std::string& prefix = "") const;
  void Clear() { values_.clear(); }

 private:
  std::map<std::string, Value> values_;
};

}  // namespace engine
