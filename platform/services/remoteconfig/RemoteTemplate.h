// Remote configuration payloads without any transport or file: the check of a fetched text (a
// flat object of key to value, or a console-exported template with conditions), the evaluation
// of a template for one install, and the condition language (docs/live-ops.md). Shared by every
// transport (libcurl on the desktop, the browser's fetch on the web), so both pick the same
// values for the same install.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace services::remoteconfig {

// What the conditions of a template look at for this install.
struct DeviceContext {
  std::string appVersion;                             // the application's version text ("1.2")
  std::string os;                                     // "linux", "web", ...
  std::string language;                               // ISO 639 code ("en"); empty when unknown
  std::string country;                                // ISO 3166 code ("US"); empty when unknown
  std::string installId;                              // the anonymous install id (32 hex digits)
  std::map<std::string, std::string> userProperties;  // analytics user properties by name
};

// The per-install number of `percent('SEED')`: the 64-bit FNV-1a hash of SEED + "." + id,
// finished by the splitmix64 mixer, taken modulo 100,000,000, plus one, divided by 1,000,000:
// a number in (0, 100] with six decimals that never changes for one install and seed.
double InstallPercent(const std::string& seed, const std::string& installId);

// Compares dotted version texts part by part as whole numbers ("1.10" > "1.9"; missing parts
// are 0, so "1.2" == "1.2.0"): -1, 0 or 1; nothing when either is not digits and dots.
std::optional<int> CompareVersions(const std::string& a, const std::string& b);

// One condition expression: its truth for this install, or nothing when the expression is not
// understood (then `diagnostic` says why).
std::optional<bool> EvaluateCondition(const std::string& expression, const DeviceContext& device,
                                      std::string& diagnostic);

// Checks a fetched text: at most `maxBytes`, no NUL byte, one complete JSON object; an object
// with "parameters" must have the template's shape (conditions with unique names, parameters
// whose values are texts of their valueType, conditional values naming listed conditions).
// `out` gets the checked object, which is what the cache keeps (re-serialised).
bool CheckPayload(const std::string& text, int64_t maxBytes, nlohmann::json& out,
                  std::string& error);
bool IsTemplate(const nlohmann::json& checked);

struct Evaluation {
  std::vector<std::string> conditionsHeld;  // names, in the order of the conditions list
  std::vector<std::string> diagnostics;     // one line per condition that was not understood
  std::string templateVersion;              // version.versionNumber, empty when none
};

// The flat values a checked payload gives this install: a flat payload as it is; a template's
// parameters each with the value of the first listed condition that holds among those it
// names, else its default (a parameter using the in-app default is left out).
nlohmann::json EvaluatePayload(const nlohmann::json& checked, const DeviceContext& device,
                               Evaluation& evaluation);

}  // namespace services::remoteconfig
