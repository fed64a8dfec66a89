/*
 * Forwards a component's routine and delayed-call requests to its engine, passing itself as owner.
 * engine_ is still null while a constructor runs, so none of these calls may be made there.
 */
#include "platform/engine/Component.h"

#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/Engine.h"

namespace engine {

Engine& Component::GetEngine() const { return *engine_; }

const char* Component::TypeName() const { return ComponentRegistry::NameOf(*this); }

// The engine runs the routine's first step before this returns; the handle is empty if the object
// is inactive or being destroyed.
RoutineHandle Component::StartRoutine(Routine routine) {
  return engine_->StartRoutine(this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle handle) { engine_->StopRoutine(handle); }
void Component::StopAllRoutines() { engine_->StopRoutines(this); }

void Component::Invoke(std::string name, double gameSeconds, std::function<void()> fn) {
  engine_->AddInvoke(this, std::move(name), gameSeconds, std::move(fn));
}
void Component::CancelInvoke(std::string_view name) { engine_->CancelInvoke(this, name); }
// An empty name matches every pending call of this component.
void Component::CancelAllInvokes() { engine_->CancelInvoke(this, {}); }
bool Component::IsInvoking(std::string_view name) const { return engine_->IsInvoking(this, name); }
std::optional<double> Component::InvokeDueIn(std::string_view name) const {
  return engine_->InvokeDueIn(this, name);
}

}  // namespace engine
