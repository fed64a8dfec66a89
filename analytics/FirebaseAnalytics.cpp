/*
 * Starts Firebase's dependency check on the wrapper's first frame and passes events and user
 * properties to its SDK. The check's completion publishes static flags, which the event routines
 * and the property setter read before they touch the SDK. Events run as routines on the registered
 * wrapper, so one sent before the first wrapper's first frame is dropped. Readiness is tested
 * after the delay, so an event sent shortly before Firebase becomes ready can still be logged.
 */
#include "analytics/FirebaseAnalytics.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/services/firebase/FirebaseAnalyticsSdk.h"

using engine::Console;
namespace fb = services::firebase;

std::atomic<bool> FirebaseAnalytics::isReady{false};
std::atomic<bool> FirebaseAnalytics::isInitialized{false};
std::atomic<bool> FirebaseAnalytics::resolutionFailed{false};
engine::Ref<FirebaseAnalytics> FirebaseAnalytics::Instance;
engine::WaitRealSeconds FirebaseAnalytics::wait{0.6};

// Resets only the statics. A check still in progress is not cancelled and sets its flags when it
// completes.
void FirebaseAnalytics::ResetStatics() {
  isReady = false;
  isInitialized = false;
  resolutionFailed = false;
  Instance.Reset();
}

// A later wrapper does not replace a live Instance, but it still calls InitializedFirebase, which
// can start the check if an earlier attempt was made offline.
void FirebaseAnalytics::OnFirstFrame() {
  if (!Instance) {
    Instance = HandleAs<FirebaseAnalytics>();
    GetEngine().KeepAcrossSceneLoads(&Object());
  }
  InitializedFirebase();
}

bool FirebaseAnalytics::IsInternetAvailable() const {
  return GetEngine().GetNetwork().IsReachable();
}

void FirebaseAnalytics::InitializedFirebase() {
  // Offline, no flag changes, not even resolutionFailed, so a later call can still start the
  // check.
  if (!IsInternetAvailable()) return;
  if (isReady) {
    Console::Log("Firebase Initialized alreadey");
    return;
  }
  auto* sdk = GetEngine().Services().Get<fb::FirebaseAnalyticsSdk>();
  if (!sdk) return;
  // The completion may run on a worker thread: it sets only the atomic flags and the SDK's
  // (thread-safe) collection switch, and hands its console line to the frame thread. The line
  // is queued before the flags are published, so whoever sees a flag finds the line at the
  // next frame.
  engine::MainThreadQueue* queue = &GetEngine().Queue();
  // The completion captures the SDK and the queue, not this wrapper, so it doesn't depend on the
  // wrapper still being alive.
  auto started = sdk->CheckAndFixDependenciesAsync([sdk, queue](fb::DependencyStatus status) {
    if (status == fb::DependencyStatus::Available) {
      sdk->SetAnalyticsCollectionEnabled(true);
      queue->Post([] { Console::Log("Firebase Initialized"); });
      // Set before isReady, so code that sees isReady true also finds isInitialized true.
      isInitialized = true;
      isReady = true;
    } else {
      std::string text = std::string("Could not resolve all Firebase dependencies: ") +
                         fb::DependencyStatusName(status);
      queue->Post([text] { Console::Log(text); });
      resolutionFailed = true;
    }
  });
  if (!started) resolutionFailed = true;
}

void FirebaseAnalytics::Event(const std::string& name, const std::string& parameterName,
                              const std::string& parameterValue) {
  if (FirebaseAnalytics* wrapper = Instance.Get())
    wrapper->StartRoutine(wrapper->EventDelay(name, parameterName, parameterValue));
}

// The texts are taken by value because the routine resumes after the caller has returned, when
// references could dangle.
engine::Routine FirebaseAnalytics::EventDelay(std::string name, std::string parameterName,
                                              std::string parameterValue) {
  co_await wait;
  if (!isReady) co_return;
  auto* sdk = GetEngine().Services().Get<fb::FirebaseAnalyticsSdk>();
  if (!sdk || !sdk->LogEvent(name, parameterName, parameterValue))
    Console::Log("Failed to log event");
}

void FirebaseAnalytics::Event(const std::string& name, TextParameters parameters) {
  if (FirebaseAnalytics* wrapper = Instance.Get())
    wrapper->StartRoutine(wrapper->EventDelay(name, std::move(parameters)));
}

engine::Routine FirebaseAnalytics::EventDelay(std::string name, TextParameters parameters) {
  co_await wait;
  if (!isReady) co_return;
  std::vector<fb::Parameter> list;
  for (auto& [parameterName, value] : parameters) list.push_back({parameterName, value});
  auto* sdk = GetEngine().Services().Get<fb::FirebaseAnalyticsSdk>();
  if (!sdk || !sdk->LogEvent(name, list)) Console::Log("Failed to log event");
}

// Unlike Event this has no delay: a property set before Firebase is ready is dropped, not kept for
// later.
void FirebaseAnalytics::SetUserProperty(const std::string& name, const std::string& property) {
  if (!isReady) return;
  FirebaseAnalytics* wrapper = Instance.Get();
  if (!wrapper) return;
  if (auto* sdk = wrapper->GetEngine().Services().Get<fb::FirebaseAnalyticsSdk>())
    sdk->SetUserProperty(name, property);
}
