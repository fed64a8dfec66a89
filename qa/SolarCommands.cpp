// Session-script commands for the simulated SolarEngine SDK, whose callbacks the game's
// SolarEngineManager turns into console lines (docs/script-language.md):
//   solar-init-code N                 the code the initialisation answers (staged before it)
//   solar-attribution CODE [RECORD]   the attribution callback's code and record (a JSON object
//                                     of texts, numbers and bools; none when left out): staged
//                                     until the first attribution arrives, delivered at the next
//                                     frame once it has
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/services/solarengine/SimulatedSolarEngine.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "qa/Script.h"

namespace qa {
namespace {

namespace se = services::solarengine;

se::SimulatedSolarEngine* Simulation(engine::Engine& e, std::string& error) {
  auto* sim = e.Services().Get<se::SimulatedSolarEngine>();
  if (!sim) error = "the simulated SolarEngine SDK is not running";
  return sim;
}

bool InitCode(engine::Engine& e, const CommandArgs& a, std::string& error) {
  int code = 0;
  if (!args::Int32(a[0], code, error)) return false;
  auto* sim = Simulation(e, error);
  if (!sim) return false;
  if (auto done = sim->InitCode())
    return error = "SolarEngine was initialised already (code " + std::to_string(*done) +
                   "); stage the code before the start scene's SDK start",
           false;
  sim->ForceNextInitCode(code);
  return true;
}

// A JSON object of texts, numbers and bools as an attribution record.
bool ReadRecord(const std::string& text, se::Attribution& record, std::string& error) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return error = "the attribution record is not a JSON object: " + text, false;
  for (const auto& [key, value] : j.items()) {
    if (value.is_string())
      record[key] = value.get<std::string>();
    else if (value.is_boolean())
      record[key] = value.get<bool>();
    else if (value.is_number_integer())
      record[key] = value.get<int64_t>();
    else if (value.is_number())
      record[key] = value.get<double>();
    else
      return error = "attribution record value \"" + key + "\" is not a text, number or bool",
             false;
  }
  return true;
}

bool Attribution(ScriptRunner& r, const ScriptLine& line, std::string& error) {
  r.FlushInput();
  int code = 0;
  if (!args::Int32(line.words[0], code, error)) return false;
  std::optional<se::Attribution> record;
  if (line.words.size() > 1) {
    record.emplace();
    if (!ReadRecord(line.text, *record, error)) return false;
  }
  auto* sim = Simulation(r.GetEngine(), error);
  if (!sim) return false;
  auto init = sim->InitCode();
  if (!sim->AttributionDelivered()) {
    if (init && *init != se::kInitSuccess)
      return error = "SolarEngine's initialisation answered " + std::to_string(*init) +
                     ": no attribution follows it",
             false;
    sim->ForceNextAttribution(code, std::move(record));
    return true;
  }
  sim->DeliverAttribution(code, std::move(record));
  return true;
}

}  // namespace

void RegisterSolarCommands() {
  auto& table = CommandTable::Instance();
  table.Add("solar-init-code", {"solar-init-code N", 1, 1, InitCode});
  ScriptCommand attribution;
  attribution.usage = "solar-attribution CODE [RECORD]";
  attribution.minWords = 1;
  attribution.maxWords = -1;  // the record is the rest of the line, blanks and all
  attribution.step = Attribution;
  attribution.textAfterFirstWord = true;
  table.Add("solar-attribution", std::move(attribution));
}

}  // namespace qa
