// FirebaseAnalytics: the game's thin wrapper around the Firebase Analytics SDK. Its first frame
// checks Firebase's dependencies (asynchronously; the completion may run on a worker thread and
// only sets the atomic flags below and posts its console line to the frame thread). Offers a
// delayed one-parameter event logger and a user-property setter that do nothing until Firebase
// is ready. The MAX impression report reads Instance and isInitialized.
// Hooks: OnFirstFrame. Talks to the Firebase SDK found in the engine's service locator.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"

class FirebaseAnalytics : public engine::Component {
 public:
  // Dependencies available and collection switched on. Set together with isInitialized.
  static std::atomic<bool> isReady;
  static std::atomic<bool> isInitialized;  // the flag other components read
  // The dependency check reported another status, or did not start.
  static std::atomic<bool> resolutionFailed;
  // The first wrapper whose first frame ran; its object survives scene loads.
  static engine::Ref<FirebaseAnalytics> Instance;
  // The delay before each logged event: 0.6 s of real time, shared by all events.
  static engine::WaitRealSeconds wait;

  // Tests: back to the start-of-process values (no wrapper, no flags).
  static void ResetStatics();

  void OnFirstFrame() override;

  void InitializedFirebase();
  bool IsInternetAvailable() const;  // reachable via carrier data or local area network

  // Starts EventDelay on the live Instance; nothing when there is none.
  static void Event(const std::string& name, const std::string& parameterName,
                    const std::string& parameterValue);
  // Waits `wait`, then logs the event when Firebase is ready (dropped otherwise).
  engine::Routine EventDelay(std::string name, std::string parameterName,
                             std::string parameterValue);
  // The same for an event with several text parameters, in order (no game code sends one;
  // session scripts do): the same delay and readiness rule, one ordered-parameter event.
  using TextParameters = std::vector<std::pair<std::string, std::string>>;
  static void Event(const std::string& name, TextParameters parameters);
  engine::Routine EventDelay(std::string name, TextParameters parameters);
  // Sets the user property when Firebase is ready; otherwise nothing.
  static void SetUserProperty(const std::string& name, const std::string& property);

  static void Reflect(FirebaseAnalytics&, engine::FieldVisitor&) {}
};
