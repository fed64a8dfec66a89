/*
 * Keeps the component types in two maps: name to full entry, and C++ type to name. Looking up a
 * live component therefore takes two steps, from its type to the name and from there to the entry.
 */
#include "platform/engine/ComponentRegistry.h"

#include "platform/engine/Audio.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Particles.h"
#include "platform/engine/Renderers.h"
#include "platform/engine/Ui.h"

namespace engine {

ComponentRegistry& ComponentRegistry::Instance() {
  static ComponentRegistry registry;
  return registry;
}

void ComponentRegistry::Add(ComponentType t) {
  byType_[t.type] = t.name;
  // Copied first, because t is moved from on the next line. Adding a name again replaces its
  // entry.
  std::string name = t.name;
  byName_[name] = std::move(t);
}

const ComponentType* ComponentRegistry::Find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &it->second;
}

const ComponentType* ComponentRegistry::Find(const Component& c) const {
  // typeid gives the object's dynamic type and the match is exact, so an unregistered subclass of
  // a registered type is not found.
  auto it = byType_.find(typeid(c));
  return it == byType_.end() ? nullptr : Find(it->second);
}

const char* ComponentRegistry::NameOf(const Component& c) {
  const ComponentType* t = Instance().Find(c);
  // Points into the registry's own entry, so it stays valid until that entry is replaced.
  return t ? t->name.c_str() : "";
}

std::vector<std::string> ComponentRegistry::Names() const {
  std::vector<std::string> out;
  for (auto& [n, t] : byName_) out.push_back(n);
  return out;
}

void RegisterEngineComponents() {
  auto& r = ComponentRegistry::Instance();
  r.Register<Camera>("Camera");
  r.Register<MeshRenderer>("MeshRenderer");
  r.Register<Outline>("Outline");
  r.Register<DirectionalLight>("DirectionalLight");
  r.Register<ParticleEmitter>("ParticleEmitter");
  r.Register<UIRect>("UIRect");
  r.Register<Button>("Button");
  r.Register<Text>("Text");
  r.Register<Image>("Image");
  r.Register<Canvas>("Canvas");
  r.Register<AudioSource>("AudioSource");
}

}  // namespace engine
