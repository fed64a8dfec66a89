// Session-script commands of the menu:
//   expect-screen NAME              the menu's shown (top) screen is the one registered as NAME
//   expect-selection CATEGORY INDEX the category ("mode" or "SELECTED_MODE") has INDEX chosen
//                                   ("none" for nothing) and only that item's highlight is on
#include <charconv>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "shell/MainMenuManager.h"

namespace {

// Finds the object registered under the name and compares it by identity with the top of the
// menu's screen stack, so two names registered for one object both pass.
bool ExpectScreen(engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 1) {
    error = "expected one screen name";
    return false;
  }
  MainMenuManager* menu = e.FindFirst<MainMenuManager>();
  if (!menu) {
    error = "no main menu is loaded";
    return false;
  }
  engine::SceneObject* wanted = nullptr;
  // The first entry with this name decides; a later duplicate is not looked at, even when the
  // first one's object reference is empty.
  for (const auto& s : menu->screens)
    if (s.screenName == args[0]) {
      wanted = s.screenObject.Get();
      break;
    }
  // Also covers an entry whose reference gives no object. Without this stop, a null wanted would
  // equal the null top of an empty stack and the check would pass.
  if (!wanted) {
    error = "no screen is registered as \"" + args[0] + "\"";
    return false;
  }
  engine::SceneObject* top =
      menu->ScreenStack().empty() ? nullptr : menu->ScreenStack().back().Get();
  if (top != wanted) {
    error = "the shown screen is " + (top ? "\"" + top->Name() + "\"" : std::string("none")) +
            ", not \"" + wanted->Name() + "\"";
    return false;
  }
  return true;
}

bool ExpectSelection(engine::Engine& e, const std::vector<std::string>& args, std::string& error) {
  if (args.size() != 2) {
    error = "expected a category and an item index (or none)";
    return false;
  }
  const MainMenuManager::SelectionCategory* c = MainMenuManager::FindCategory(args[0]);
  if (!c) {
    error = "unknown selection category \"" + args[0] + "\"";
    return false;
  }
  // -1 stands for "none" and cannot be typed as an index, since negative numbers are refused
  // below.
  int want = -1;
  if (args[1] != "none") {
    auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), want);
    // Parsing stops at the first unusable character, so the end test refuses "3x"; "-1" parses but
    // fails the sign test, and an overflowing number sets ec.
    if (ec != std::errc() || end != args[1].data() + args[1].size() || want < 0) {
      error = "expected an item index or none, got \"" + args[1] + "\"";
      return false;
    }
  }
  MainMenuManager* menu = e.FindFirst<MainMenuManager>();
  if (!menu) {
    error = "no main menu is loaded";
    return false;
  }
  int have = menu->Selected(*c);
  if (have != want) {
    error = std::string(c->name) + ": chosen item is " +
            (have < 0 ? std::string("none") : std::to_string(have)) + ", expected " + args[1];
    return false;
  }
  // The category holds a pointer to member, which picks its own highlight list out of the menu.
  const auto& marks = menu->*c->highlights;
  for (size_t i = 0; i < marks.size(); ++i) {
    // An empty slot counts as off. With want at -1 no index matches, so a single lit highlight
    // fails the check.
    bool on = marks[i] && marks[i]->ActiveSelf();
    if (on != (static_cast<int>(i) == want)) {
      error =
          std::string(c->name) + ": highlight " + std::to_string(i) + " is " + (on ? "on" : "off");
      return false;
    }
  }
  return true;
}

}  // namespace

void qa::RegisterShellCommands() {
  auto& table = qa::CommandTable::Instance();
  table.Add("expect-screen", {"expect-screen NAME", 1, 1, ExpectScreen});
  table.Add("expect-selection", {"expect-selection CATEGORY INDEX|none", 2, 2, ExpectSelection});
}
