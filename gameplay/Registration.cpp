/*
 * Enters the gameplay component types in the engine's component registry, each under its class
 * name as text. The text is a separate literal, so renaming a class leaves its registered name as
 * it was until changed here too.
 */
#include "gameplay/Registration.h"

#include "gameplay/AutoPlayer.h"
#include "gameplay/HaystackManager.h"
#include "gameplay/Hitobjects.h"
#include "gameplay/HudPanel.h"
#include "gameplay/Playercontroller.h"
#include "gameplay/PropItem.h"
#include "gameplay/UIManager.h"
#include "platform/engine/ComponentRegistry.h"

void RegisterGameplayComponents() {
  auto& registry = engine::ComponentRegistry::Instance();
  registry.Register<HaystackManager>("HaystackManager");
  registry.Register<Hitobjects>("Hitobjects");
  registry.Register<PropItem>("PropItem");
  registry.Register<Playercontroller>("Playercontroller");
  registry.Register<UIManager>("UIManager");
  registry.Register<HudPanel>("HudPanel");
  registry.Register<AutoPlayer>("AutoPlayer");
}
