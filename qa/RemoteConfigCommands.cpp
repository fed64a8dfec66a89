/*
 * Lets a session script feed the simulated remote configuration service and check what the program
 * made of the result. The remote commands find the service through the engine and hand it a
 * payload, a failure to come or a forced fetch. The switch commands read a row of the live table
 * in RemoteConfigManager::Instance, or the copy in the prefs, and print or compare it by the row's
 * declared type. A handler returns false with a reason in error to fail its script line.
 */
#include "qa/RemoteConfigCommands.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/engine/Engine.h"
#include "platform/engine/InputLimits.h"
#include "platform/engine/NumberText.h"
#include "platform/engine/Prefs.h"
#include "platform/services/remoteconfig/SimulatedRemoteConfig.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "remoteconfig/RemoteConfigManager.h"

namespace {

using services::remoteconfig::RemoteConfigService;
using services::remoteconfig::SimulatedRemoteConfig;

// Larger files are refused before the service sees them; the service applies its own cap.
constexpr size_t kMaxScriptPayloadBytes = 16 * 1024 * 1024;

// Get may yield null and dynamic_cast passes null through, so one test covers both no service at
// all and a service that is not the simulation.
SimulatedRemoteConfig* Simulation(engine::Engine& engine, std::string& error) {
  auto* service = engine.Services().Get<RemoteConfigService>();
  auto* sim = dynamic_cast<SimulatedRemoteConfig*>(service);
  if (!sim) error = "no simulated remote configuration service is running";
  return sim;
}

// The match is exact, so "True" or "yes" gives nullopt. That is distinct from false: callers
// report it as unreadable text, not as a mismatch.
std::optional<bool> ParseBool(const std::string& text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// The whole text has to be one int. "12x" stops before the x and fails the end test, "3000000000"
// fails by ec as out of range, and "+5" or a leading blank is refused by from_chars.
std::optional<int> ParseInt(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<float> ParseFloat(const std::string& text) {
  float v = 0;
  if (!engine::ParseFloatText(text, v)) return std::nullopt;
  return v;
}

std::string FloatText(float v) { return engine::FloatToText(v); }

// The first row of NAME in the live table, with an error when there is none.
const RemoteConfigVariable* Row(const std::string& name, std::string& error) {
  // A name that is no placeholder and a placeholder without a row fail with different messages, so
  // a misspelt name can be told from a table that lacks the entry.
  auto placeholder = AD_PlaceholdersFromName(name);
  if (!placeholder) {
    error = "unknown switch \"" + name + "\"";
    return nullptr;
  }
  auto rc = RemoteConfigManager::Instance;
  if (!rc) {
    error = "no RemoteConfigManager is running";
    return nullptr;
  }
  // The loop binds by reference because the address of the table's own row is returned. Use the
  // pointer within the same command, before the table can change.
  for (const RemoteConfigVariable& row : rc->remoteConfigVariables)
    if (row.placeholderName == *placeholder) return &row;
  error = "the switch table has no row for \"" + name + "\"";
  return nullptr;
}

bool RunRemote(engine::Engine& engine, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 1) {
    error = "expected one file";
    return false;
  }
  SimulatedRemoteConfig* sim = Simulation(engine, error);
  if (!sim) return false;
  // A relative path is taken from the running script's folder.
  std::string path = args[0];
  // ScriptRunner's constructor stores script.dir. Without that setting the path stays as written,
  // relative to the working directory.
  if (!path.empty() && path[0] != '/')
    if (auto dir = engine.GetSettings().GetString("script.dir")) path = *dir + "/" + path;
  // Read through the capped reader: a device such as /dev/zero stops at the cap.
  std::string text, readError;
  if (!engine::ReadFileCapped(path, kMaxScriptPayloadBytes, text, readError)) {
    // The reader returns false for both kinds of failure, so its message text is the only way to
    // tell them apart. This depends on the wording ": larger than ", and the 16 MiB below is
    // written by hand and has to follow kMaxScriptPayloadBytes.
    const bool tooLarge = readError.find(": larger than ") != std::string::npos;
    error =
        tooLarge ? "\"" + args[0] + "\" is larger than 16 MiB" : "cannot read \"" + args[0] + "\"";
    return false;
  }
  sim->ServePayload(text);
  return true;
}

bool RunRemoteFail(engine::Engine& engine, const std::vector<std::string>& args,
                   std::string& error) {
  // Each failure point of the service: its start, the anonymous sign-in, the fetch (default).
  const std::string point = args.empty() ? "fetch" : args[0];
  // Checked before anything is armed, so the last else below can only mean fetch.
  if (point != "start" && point != "signin" && point != "fetch") {
    error = "failure points: start, signin, fetch";
    return false;
  }
  SimulatedRemoteConfig* sim = Simulation(engine, error);
  if (!sim) return false;
  if (point == "start")
    sim->FailNextInitialize("failed by the session script");
  else if (point == "signin")
    sim->FailNextSignIn("failed by the session script");
  else
    sim->FailNextFetch("failed by the session script");
  return true;
}

bool RunRemoteForceFetch(engine::Engine& engine, const std::vector<std::string>&,
                         std::string& error) {
  SimulatedRemoteConfig* sim = Simulation(engine, error);
  if (!sim) return false;
  sim->ForceNextNetworkFetch();
  return true;
}

// One line with the fetch counters and the conditions that held at the last evaluation.
bool RunRemoteStats(engine::Engine& engine, const std::vector<std::string>&, std::string& error) {
  SimulatedRemoteConfig* sim = Simulation(engine, error);
  if (!sim) return false;
  const auto& s = sim->Stats();
  std::string conditions;
  // Conditions a and b become "a,b". With none, a "-" is printed, so the line keeps its last
  // field.
  for (const std::string& c : s.conditions) conditions += (conditions.empty() ? "" : ",") + c;
  std::printf(
      "remote-stats fetches %d requests %d notModified %d cacheHits %d joined %d failed %d "
      "conditions %s\n",
      s.fetches, s.requests, s.notModified, s.cacheHits, s.joined, s.failed,
      conditions.empty() ? "-" : conditions.c_str());
  // Standard output is usually buffered when it goes to a pipe or file. Flushing puts the line out
  // at this step of the script.
  std::fflush(stdout);
  return true;
}

// Prints without asserting: the line fails only when the name or its row cannot be found, whatever
// the value is.
bool RunSwitch(engine::Engine&, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 1) {
    error = "expected a switch name";
    return false;
  }
  const RemoteConfigVariable* row = Row(args[0], error);
  if (!row) return false;
  std::printf("switch %s %s\n", args[0].c_str(), SwitchValueText(*row).c_str());
  std::fflush(stdout);
  return true;
}

bool RunExpectSwitch(engine::Engine&, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 2) {
    error = "expected a switch name and a value";
    return false;
  }
  const RemoteConfigVariable* row = Row(args[0], error);
  if (!row) return false;
  // There are three outcomes. An empty optional means the expected text could not be read as the
  // row's type, and error is already set; a false inside it is a real mismatch, worded below.
  auto matches = SwitchValueMatches(*row, args[1], error);
  if (!matches) return false;
  if (!*matches) {
    error = args[0] + " is " + SwitchValueText(*row) + ", expected " + args[1];
    return false;
  }
  return true;
}

// The table row is needed even though the value comes from the prefs, because its declared type
// picks the getter.
bool RunExpectStored(engine::Engine& engine, const std::vector<std::string>& args,
                     std::string& error) {
  if (args.size() != 2) {
    error = "expected a switch name and a value";
    return false;
  }
  const RemoteConfigVariable* row = Row(args[0], error);
  if (!row) return false;
  engine::Prefs& prefs = engine.GetPrefs();
  // The getters below are given 0 and "" as defaults, so without this test a missing key would
  // pass an expected 0 or empty text.
  if (!prefs.HasKey(args[0])) {
    error = "nothing is stored under \"" + args[0] + "\"";
    return false;
  }
  // The stored copy read back the way the table reloads it, but not decoded: bools as ints.
  RemoteConfigVariable stored = *row;
  std::string actual;
  switch (row->variableType) {
    case RemoteConfigVariableType::BoolType:
    case RemoteConfigVariableType::IntegerType: {
      // Only the copy is retyped; the live row stays a bool. The expected text is then read as an
      // int, so a stored 1 is matched by "1", while "true" is refused as not an int.
      stored.variableType = RemoteConfigVariableType::IntegerType;
      stored.integerValue = prefs.GetInt(args[0], 0);
      break;
    }
    case RemoteConfigVariableType::FloatType:
      stored.floatValue = prefs.GetFloat(args[0], 0);
      break;
    case RemoteConfigVariableType::StringType:
      stored.stringValue = prefs.GetString(args[0], "");
      break;
  }
  auto matches = SwitchValueMatches(stored, args[1], error);
  if (!matches) return false;
  if (!*matches) {
    error = "stored " + args[0] + " is " + SwitchValueText(stored) + ", expected " + args[1];
    return false;
  }
  return true;
}

}  // namespace

std::string SwitchValueText(const RemoteConfigVariable& row) {
  switch (row.variableType) {
    case RemoteConfigVariableType::BoolType:
      return row.boolValue ? "true" : "false";
    case RemoteConfigVariableType::IntegerType:
      return std::to_string(row.integerValue);
    case RemoteConfigVariableType::FloatType:
      return FloatText(row.floatValue);
    case RemoteConfigVariableType::StringType:
      return row.stringValue;
  }
  // Reached only if the type is none of the four cases above.
  return {};
}

// Returns nullopt with a reason when the text does not fit the type, otherwise whether the values
// are equal. RunExpectStored also uses it, on a copy of the row filled from the prefs.
std::optional<bool> SwitchValueMatches(const RemoteConfigVariable& row, const std::string& text,
                                       std::string& error) {
  switch (row.variableType) {
    case RemoteConfigVariableType::BoolType:
      // The condition tests whether a bool was read, not its value, so the text "false" takes this
      // return as well.
      if (auto b = ParseBool(text)) return *b == row.boolValue;
      error = "\"" + text + "\" is not a bool (true, false, 1 or 0)";
      return std::nullopt;
    case RemoteConfigVariableType::IntegerType:
      if (auto i = ParseInt(text)) return *i == row.integerValue;
      error = "\"" + text + "\" is not an int";
      return std::nullopt;
    case RemoteConfigVariableType::FloatType:
      // The text is read into a float too, so both sides have the same precision. The comparison
      // has no tolerance.
      if (auto f = ParseFloat(text)) return *f == row.floatValue;
      error = "\"" + text + "\" is not a number";
      return std::nullopt;
    case RemoteConfigVariableType::StringType:
      // Any text is a valid string, so this case cannot yield nullopt.
      return text == row.stringValue;
  }
  return std::nullopt;
}

// The two numbers are the fewest and most words after the command; ParseScript checks them before
// anything runs. It also refuses unknown commands, so this registration has to come before a
// script using these commands is parsed.
void qa::RegisterRemoteConfigCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("remote", {"remote FILE", 1, 1, RunRemote});
  table.Add("remote-fail", {"remote-fail [start|signin|fetch]", 0, 1, RunRemoteFail});
  table.Add("remote-force-fetch", {"remote-force-fetch", 0, 0, RunRemoteForceFetch});
  table.Add("remote-stats", {"remote-stats", 0, 0, RunRemoteStats});
  table.Add("switch", {"switch NAME", 1, 1, RunSwitch});
  table.Add("expect-switch", {"expect-switch NAME VALUE", 2, 2, RunExpectSwitch});
  table.Add("expect-stored", {"expect-stored NAME VALUE", 2, 2, RunExpectStored});
}
