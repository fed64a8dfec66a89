// Session-script commands that go through the game's event analytics wrapper, as game code
// would call it (docs/script-language.md):
//   firebase-event NAME [PARAM VALUE]       the wrapper's one-parameter event (after its delay,
//                                           logged only when Firebase is ready)
//   firebase-user-property NAME VALUE       the wrapper's user property (only when ready)
// The analytics file shows what reached the SDK (`expect-analytics`).
#include <string>

#include "analytics/FirebaseAnalytics.h"
#include "qa/Args.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"

namespace qa {
namespace {

bool FirebaseEvent(engine::Engine&, const CommandArgs& a, std::string& error) {
  if (a.size() == 2) return error = "usage: firebase-event NAME [PARAM VALUE]", false;
  if (!FirebaseAnalytics::Instance) return error = "no FirebaseAnalytics object is running", false;
  FirebaseAnalytics::Event(a[0], a.size() > 1 ? a[1] : "", args::Rest(a, 2, ""));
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
  table.Add("firebase-event", {"firebase-event NAME [PARAM VALUE]", 1, -1, FirebaseEvent});
  table.Add("firebase-user-property",
            {"firebase-user-property NAME VALUE", 2, -1, FirebaseUserProperty});
}

}  // namespace qa
