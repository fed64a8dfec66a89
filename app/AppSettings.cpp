#include "app/AppSettings.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "ads/AdsConfigManager.h"
#include "platform/engine/InputLimits.h"
#include "platform/engine/SceneManager.h"

namespace app {

namespace {

using nlohmann::json;

// Scalars go in as dotted keys; arrays as key.0, key.1 ...; nulls are skipped. An empty list
// is refused (no field takes one), and so is an empty object unless `isSection` says the key
// names a section of fields: `[]` or `{}` in place of a value must not read as "not set".
bool Flatten(const json& j, const std::string& key, engine::Settings& out, std::string& error,
             const std::function<bool(const std::string&)>& isSection) {
  if ((j.is_array() && j.empty()) || (j.is_object() && j.empty() && !isSection(key))) {
    error = key + ": expected a value, not " + (j.is_array() ? "[]" : "{}");
    return false;
  }
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) {
      if (k.empty() || k.find('.') != std::string::npos) {
        error = key + "." + k + ": names must be non-empty and without dots";
        return false;
      }
      if (!Flatten(v, key + "." + k, out, error, isSection)) return false;
    }
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i)
      if (!Flatten(j[i], key + "." + std::to_string(i), out, error, isSection)) return false;
  } else if (j.is_boolean()) {
    out.Set(key, j.get<bool>());
  } else if (j.is_number()) {
    out.Set(key, j.get<double>());
  } else if (j.is_string()) {
    out.Set(key, j.get<std::string>());
  }
  return true;
}

}  // namespace

bool ParseAppSettings(const std::string& text, const std::string& label, AppSettings& out,
                      std::string& error) {
  // Nesting first: the flattening below recurses once per level.
  std::string deep;
  if (!engine::CheckJsonDepth(text, engine::kMaxJsonDepth, deep)) {
    error = label + ": " + engine::JsonDepthError(deep, engine::kMaxJsonDepth);
    return false;
  }
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = label + ": not valid JSON";
    return false;
  }
  if (!doc.is_object()) {
    error = label + ": expected a JSON object with \"game\", \"ads\" and \"services\"";
    return false;
  }
  AppSettings result;
  for (auto& [k, v] : doc.items()) {
    if (k == "game" || k == "ads") {
      if (!v.is_object()) {
        error = label + ": " + k + ": expected an object";
        return false;
      }
    } else if (k == "services") {
      std::string e;
      if (!services::ParseServiceSettings(v, result.services, e)) {
        error = label + ": " + e;
        return false;
      }
    } else if (k != "$comment") {
      error = label + ": " + k + ": unknown section";
      return false;
    }
  }
  if (doc.contains("game")) {
    const json& g = doc["game"];
    static const std::set<std::string> known = {"startScene", "version",  "storeUrl",
                                                "privacyUrl", "$comment", "sceneMaxPixelRatio"};
    for (auto& [k, v] : g.items()) {
      if (!known.count(k)) {
        error = label + ": game." + k + ": unknown field";
        return false;
      }
      if (k == "sceneMaxPixelRatio") {
        // The 3D scene's pixels per window point at most (0: full resolution).
        if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 8) {
          error = label + ": game.sceneMaxPixelRatio: expected a number from 0 to 8";
          return false;
        }
        continue;
      }
      if (k != "$comment" && !v.is_string()) {
        error = label + ": game." + k + ": expected a text";
        return false;
      }
    }
    if (g.contains("startScene")) result.startScene = g["startScene"].get<std::string>();
    if (result.startScene.empty()) {
      error = label + ": game.startScene: must not be empty";
      return false;
    }
    // A scene of the scene folder, named: a path here could point anywhere.
    if (!engine::SceneManager::IsSceneName(result.startScene)) {
      error = label + ": game.startScene: expected a scene name, not a path";
      return false;
    }
    if (g.contains("version")) result.versionOverride = g["version"].get<std::string>();
    std::string e;
    if (!Flatten(g, "game", result.game, e, [](const std::string& k) { return k == "game"; })) {
      error = label + ": " + e;
      return false;
    }
  }
  if (doc.contains("ads")) {
    const json& a = doc["ads"];
    if (a.contains("mode") &&
        (!a["mode"].is_string() || (a["mode"] != "test" && a["mode"] != "live"))) {
      error = label + ": ads.mode: expected \"test\" or \"live\"";
      return false;
    }
    std::string e;
    if (!Flatten(a, "ads", result.game, e, IsAdsSettingsSection)) {
      error = label + ": " + e;
      return false;
    }
    // Every ads key known and of its type, checked before anything starts.
    if (!ValidateAdsSettings(result.game, e)) {
      error = label + ": " + e;
      return false;
    }
  }
  out = std::move(result);
  return true;
}

bool LoadAppSettings(const std::string& path, AppSettings& out, std::string& error) {
  std::string text;
  if (!engine::ReadFileCapped(path, kMaxSettingsBytes, text, error)) return false;
  return ParseAppSettings(text, path, out, error);
}

}  // namespace app
