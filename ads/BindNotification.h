// One binding of an SDK notification to an ad network manager, used by both managers: the
// handler holds the manager through its handle and runs with the manager and the
// notification's arguments, so a notification that arrives after the manager is gone does
// nothing.
#pragma once

#include <functional>

#include "platform/engine/Ref.h"
#include "platform/services/ServiceCommon.h"

template <class Manager, class... Args, class Handler>
void BindNotification(Manager& manager, services::Signal<Args...>& signal, Handler handler) {
  engine::Ref<Manager> self = manager.template HandleAs<Manager>();
  signal.Connect([self, handler](Args... args) {
    if (Manager* m = self.Get()) std::invoke(handler, *m, args...);
  });
}
