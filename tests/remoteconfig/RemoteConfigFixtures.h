// Fixtures for tests of the switch table and its users: a scene holding a RemoteConfigManager
// whose table is built from a short row list, and the console lines with their levels.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "remoteconfig/AD_Placeholders.h"
#include "remoteconfig/RemoteConfigManager.h"

namespace rcfixtures {

// One table row as scene JSON.
inline std::string Row(const std::string& name, const std::string& type, bool b = true, int i = 0,
                       float f = 0, const std::string& s = "") {
  return "{\"placeholderName\": \"" + name + "\", \"variableType\": \"" + type +
         "\", \"boolValue\": " + (b ? "true" : "false") +
         ", \"integerValue\": " + std::to_string(i) + ", \"floatValue\": " + std::to_string(f) +
         ", \"stringValue\": \"" + s + "\"}";
}

// A scene with one object "RC" carrying a RemoteConfigManager with these rows.
inline std::string SceneWithRows(const std::vector<std::string>& rows) {
  std::string list;
  for (size_t k = 0; k < rows.size(); ++k) list += (k ? ",\n" : "") + rows[k];
  return "{\"name\": \"RcTest\", \"objects\": [{\"name\": \"RC\", \"components\": ["
         "{\"type\": \"RemoteConfigManager\", \"remoteConfigVariables\": [" +
         list + "]}]}]}";
}

// Rows 0..18 as bools (all off), with interstitialCapTime and ads_disable_version as floats;
// `on` lists the bool switches that start on; `skip` the placeholders left out of the table.
inline std::string FullTable(const std::vector<AD_Placeholders>& on = {},
                             const std::vector<AD_Placeholders>& skip = {}) {
  std::vector<std::string> rows;
  for (size_t k = 0; k < kAD_PlaceholdersNames.size(); ++k) {
    auto p = static_cast<AD_Placeholders>(k);
    bool skipped = false;
    for (auto s : skip) skipped |= s == p;
    if (skipped) continue;
    bool isOn = false;
    for (auto o : on) isOn |= o == p;
    bool isFloat =
        p == AD_Placeholders::interstitialCapTime || p == AD_Placeholders::ads_disable_version;
    rows.push_back(Row(kAD_PlaceholdersNames[k], isFloat ? "FloatType" : "BoolType", isOn));
  }
  return SceneWithRows(rows);
}

// Sets the first row of `p` (the table of the live manager).
inline void SetSwitch(AD_Placeholders p, bool value) {
  for (auto& row : RemoteConfigManager::Instance->remoteConfigVariables)
    if (row.placeholderName == p) {
      row.boolValue = value;
      return;
    }
}

// Console lines written since `from` (an index into the whole history), with their levels.
struct Line {
  engine::LogLevel level;
  std::string text;
  bool operator==(const Line&) const = default;
};
inline size_t Mark() { return engine::Console::TotalLines(); }
inline std::vector<Line> LinesSince(size_t from) {
  std::vector<Line> out;
  const auto& lines = engine::Console::Lines();
  size_t first = engine::Console::FirstIndex();
  for (size_t k = 0; k < lines.size(); ++k)
    if (first + k >= from) out.push_back({lines[k].level, lines[k].text});
  return out;
}
inline Line L(std::string text) { return {engine::LogLevel::Log, std::move(text)}; }
inline Line W(std::string text) { return {engine::LogLevel::Warning, std::move(text)}; }
inline Line E(std::string text) { return {engine::LogLevel::Error, std::move(text)}; }

inline void PrintTo(const Line& line, std::ostream* os) {
  *os << engine::LogLevelName(line.level) << " \"" << line.text << "\"";
}

}  // namespace rcfixtures
