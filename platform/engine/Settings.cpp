/*
 * Typed lookups in the settings table: a missing key and a value held as another type both give
 * nullopt, and nothing is converted, so the number 1 is not read as a bool.
 */
#include "platform/engine/Settings.h"

namespace engine {

std::optional<std::string> Settings::GetString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

std::optional<double> Settings::GetNumber(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto* d = std::get_if<double>(&it->second)) return *d;
  return std::nullopt;
}

std::optional<bool> Settings::GetBool(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (auto* b = std::get_if<bool>(&it->second)) return *b;
  return std::nullopt;
}

// Keys come out in the map's sorted order. With the prefix "ads.", "ads.maxSdkKey" matches but
// "ads" does not.
std::vector<std::string> Settings::Keys(const std::string& prefix) const {
  std::vector<std::string> out;
  for (auto& [k, v] : values_)
    if (k.compare(0, prefix.size(), prefix) == 0) out.push_back(k);
  return out;
}

}  // namespace engine
