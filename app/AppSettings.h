// The operator's settings file (data/settings.json): read and checked at start. A missing or
// malformed file is an error naming the file and the field; the program then stops before it
// touches the player's prefs. Sections: "game" (start scene, version override, links),
// "ads" (ad account data: test or live mode, unit ids, the MAX SDK key, positions...; handed
// to the game as dotted keys "ads.*"), "services" (the simulations' policies).
#pragma once

#include <string>

#include "platform/engine/Settings.h"
#include "platform/services/ServiceSettings.h"

namespace app {

struct AppSettings {
  std::string startScene = "Startup";
  std::string versionOverride;  // empty: the build's version
  engine::Settings game;        // "game.*" and "ads.*" keys for the game's components
  services::ServiceSettings services;
};

// Settings files larger than this are refused unread.
constexpr size_t kMaxSettingsBytes = 1u << 20;

bool LoadAppSettings(const std::string& path, AppSettings& out, std::string& error);
bool ParseAppSettings(const std::string& text, const std::string& label, AppSettings& out,
                      std::string& error);

}  // namespace app
