/*
 * Pairs each shell class with the string a scene file writes as its component "type"; changing a
 * string here breaks the scenes that still use the old one.
 */
#include "shell/Registration.h"

#include "platform/engine/ComponentRegistry.h"
#include "shell/LoadingScreen.h"
#include "shell/MainMenuManager.h"
#include "shell/MenuAutoPlayer.h"
#include "shell/SoundManager.h"
#include "shell/SoundToggle.h"

void RegisterShellComponents() {
  auto& registry = engine::ComponentRegistry::Instance();
  registry.Register<LoadingScreen>("LoadingScreen");
  registry.Register<MainMenuManager>("MainMenuManager");
  registry.Register<SoundManager>("SoundManager");
  registry.Register<SoundToggle>("SoundToggle");
  registry.Register<MenuAutoPlayer>("MenuAutoPlayer");
}
