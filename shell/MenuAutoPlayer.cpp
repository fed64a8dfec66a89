/*
 * Drives the menu by polling: once the click interval has passed and no loading panel is shown, a
 * frame looks at the top of the menu's screen stack and makes at most one click. Two remembered
 * screens carry the progress, one for the item picked and one for the confirm pressed, so a
 * selection screen normally takes two passes. The menu's own state is read but changed only
 * through its buttons.
 */
#include "shell/MenuAutoPlayer.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Ui.h"
#include "shell/MainMenuManager.h"

namespace {

// The first active button under `screen` whose scene-bound click calls `method`.
engine::Button* ButtonCalling(engine::SceneObject& screen, std::string_view method) {
  std::vector<engine::Button*> buttons;
  screen.GetComponentsInChildren(buttons);
  for (engine::Button* b : buttons)
    for (const auto& call : b->onClick.PersistentCalls())
      if (call.method == method && call.target) return b;
  return nullptr;
}

}  // namespace

MenuAutoPlayer* MenuAutoPlayer::AttachTo(engine::Engine& engine) {
  if (!engine.FindFirst<MainMenuManager>()) return nullptr;
  // Returning the live one lets this be called after each load without adding a second.
  if (auto* live = engine.FindFirst<MenuAutoPlayer>()) return live;
  engine::SceneObject* o = engine.CreateObject("MenuAutoPlayer");
  return o->AddComponent<MenuAutoPlayer>();
}

void MenuAutoPlayer::Click(engine::Button* button) {
  engine::Console::Diagnostic("autoplay", "menu: click " + button->Object().Name());
  // The click runs later from the queue, when the button may be gone, so a handle is captured and
  // tested.
  engine::Ref<engine::Button> target = button->HandleAs<engine::Button>();
  GetEngine().QueueInput([target] {
    if (target) target->Click();
  });
  nextAction_ = GetEngine().RealTime() + actionInterval;
}

void MenuAutoPlayer::OnFrame() {
  engine::Engine& e = GetEngine();
  if (e.RealTime() < nextAction_) return;
  MainMenuManager* menu = e.FindFirst<MainMenuManager>();
  if (!menu || menu->ScreenStack().empty()) return;
  if (menu->loadingPanel && menu->loadingPanel->ActiveInHierarchy()) return;
  engine::SceneObject* top = menu->ScreenStack().back().Get();
  if (!top || confirmedOn_ == top) return;  // a loading sequence is still leading away

  if (engine::Button* play = ButtonCalling(*top, "StartGame")) return Click(play);

  const auto& categories = MainMenuManager::Categories();
  for (size_t ci = 0; ci < categories.size(); ++ci) {
    const MainMenuManager::SelectionCategory& c = categories[ci];
    bool onThisScreen = false;
    for (const auto& s : menu->screens)
      if (s.screenName == c.screenName && s.screenObject == top) onThisScreen = true;
    if (!onThisScreen) continue;
    const auto& items = menu->*c.buttons;
    // The pick is the category position plus one, modulo the item count: with four items mode (1)
    // picks 2 and pet (8) picks 1.
    if (pickedOn_ != top && !items.empty()) {
      // A different item on each screen, so the saved choices differ from category to category.
      size_t pick = (ci + 1) % items.size();
      // An unusable pick falls through to the confirm button.
      if (items[pick] && items[pick]->Object().ActiveInHierarchy()) {
        pickedOn_ = top->Handle();
        return Click(items[pick].Get());
      }
    }
    if (engine::Button* confirm = ButtonCalling(*top, c.confirmHandler)) {
      confirmedOn_ = top->Handle();
      return Click(confirm);
    }
    return;
  }
}
