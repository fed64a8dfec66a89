// Session-script commands that go through the game's event analytics wrapper, as game code
// would call it (docs/script-language.md):
//   firebase-event NAME [PARAM VALUE]...    an event after the wrapper's delay, logged only when
//                                           Firebase is ready: one parameter through the
//                                           wrapper's one-parameter event, none or several
//                                           through its ordered-parameter event
//   firebase-user-property NAME VALUE       the wrapper's user property (only when ready)
// The analytics file shows what reached the SDK (`expect-analytics`). The SolarEngine commands
// (qa/SolarCommands.cpp) register with this group.
#include <string>

#include "analytics/FirebaseAnalytics.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace qa {
namespace {

bool FirebaseEvent(engine::Engine&, const CommandArgs& a, std::string& error) {
  if (a.size() % 2 == 0)
    return error = "\"" + a.back() + "\" has no VALUE: usage: firebase-event NAME [PARAM VALUE]...",
           false;
  if (!FirebaseAnalytics::Instance) return error = "no FirebaseAnalytics object is running", false;
  if (a.size() == 3) {
    FirebaseAnalytics::Event(a[0], a[1], a[2]);
    return true;
  }
  FirebaseAnalytics::TextParameters parameters;
  for (size_t i = 1; i + 1 < a.size(); i += 2) parameters.emplace_back(a[i], a[i + 1]);
  FirebaseAnalytics::Event(a[0], std::move(parameters));
  return true;
}

bool FirebaseUserProperty(engine::Engine&, const CommandArgs& a, std::string& error) {
  if (!FirebaseAnalytics::Instance) return error = "no FirebaseAnalytics object is running", false;
  FirebaseAnalytics::SetUserProperty(a[0], args::Rest(a, 1, ""));
  return true;
}

}  // namespace

void RegisterAnalyticsCommands() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& table = CommandTable::Instance();
  table.Add("firebase-event", {"firebase-event NAME [PARAM VALUE]...", 1, -1, FirebaseEvent});
  table.Add("firebase-user-property",
            {"firebase-user-property NAME VALUE", 2, -1, FirebaseUserProperty});
  RegisterSolarCommands();
}

}  // namespace qa
