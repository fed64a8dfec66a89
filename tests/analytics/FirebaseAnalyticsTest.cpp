// FirebaseAnalytics: the dependency check and its flags, the 0.6 s real-time event delay, the
// second wrapper, and the failure texts.
#include <gtest/gtest.h>

#include "tests/analytics/AnalyticsTestFixture.h"

using namespace analyticstest;
using services::firebase::DependencyStatus;

namespace {

// Runs the FirebaseAnalytics component in a simulated world and checks its static flags, the
// console lines and the records read back through FileCount and FileLines. The usual path is to
// load the wrapper, run one frame so that it becomes Instance and starts its check, wait with
// WaitForCheck, send an event, then let Run carry time past the event's delay. The frame has to
// come before the wait, because loading alone starts nothing. Some tests set isReady by hand,
// which separates the effect of the flag from that of the check.
class Firebase : public AnalyticsFixture {
 protected:
  void LoadWrapper() { LoadComponents("{\"type\": \"FirebaseAnalytics\"}"); }
  // Returns void because ASSERT_TRUE leaves its enclosing function with a plain return.
  void Ready() {
    LoadWrapper();
    world.Frames(1, 0.05);
    WaitForCheck();
    ASSERT_TRUE(FirebaseAnalytics::isReady);
  }
};

TEST_F(Firebase, AvailableDependenciesSetBothFlagsAndSwitchCollectionOn) {
  LoadWrapper();
  // Loading only creates the component; Instance is set during its first frame, so this must be
  // checked before any frame runs.
  EXPECT_FALSE(FirebaseAnalytics::Instance);
  world.Frames(1, 0.05);
  EXPECT_TRUE(FirebaseAnalytics::Instance);
  EXPECT_TRUE(world.Find("Analytics")->IsPersistent());
  WaitForCheck();
  EXPECT_TRUE(FirebaseAnalytics::isReady);
  EXPECT_TRUE(FirebaseAnalytics::isInitialized);
  EXPECT_FALSE(FirebaseAnalytics::resolutionFailed);
  EXPECT_TRUE(firebase->CollectionEnabled());
  EXPECT_EQ(world.Count("Firebase Initialized"), 1);
}

TEST_F(Firebase, EventReachesFirebasePointSixRealSecondsLaterWithTimeStopped) {
  Ready();
  // With game time stopped, only a delay measured in real time can end. The two runs bracket it:
  // after 0.55 s nothing is written, and after 0.55 + 0.1 = 0.65 s the event is there.
  world.engine().SetTimeScale(0);
  FirebaseAnalytics::Event("level_start", "level", "3");
  Run(0.55);
  EXPECT_EQ(FileCount("\"level_start\""), 0);
  Run(0.1);
  auto lines = FileLines();
  ASSERT_EQ(FileCount("\"level_start\""), 1);
  EXPECT_NE(lines.back().find("\"parameters\":{\"level\":\"3\"}"), std::string::npos)
      << lines.back();
}

TEST_F(Firebase, EventBeforeReadyIsDeliveredWhenReadyByItsTime) {
  firebase->SetCheckLatencySeconds(0.3);  // wall-clock seconds on the worker thread
  LoadWrapper();
  world.Frames(1, 0.05);
  FirebaseAnalytics::Event("early", "k", "v");
  ASSERT_FALSE(FirebaseAnalytics::isReady);
  // The check finishes while the event's 0.6 s are still running. Readiness therefore counts when
  // the wait ends, not when Event is called.
  WaitForCheck();  // no game or real time passes
  Run(0.65);
  EXPECT_EQ(FileCount("\"early\""), 1);
}

TEST_F(Firebase, EventWhileNotReadyIsDropped) {
  firebase->SetDependencyStatus(DependencyStatus::UnavailableMissing);
  LoadWrapper();
  world.Frames(1, 0.05);
  WaitForCheck();
  FirebaseAnalytics::Event("dropped", "k", "v");
  FirebaseAnalytics::SetUserProperty("tier", "gold");
  // One second is well past the 0.6 s delay, so a count of 0 means the event was dropped and is
  // not merely pending.
  Run(1);
  EXPECT_EQ(FileCount("\"dropped\""), 0);
  EXPECT_EQ(FileCount("user_property"), 0);
  EXPECT_TRUE(world.Logged("Could not resolve all Firebase dependencies: UnavailableMissing"));
  EXPECT_TRUE(FirebaseAnalytics::resolutionFailed);
  EXPECT_FALSE(FirebaseAnalytics::isInitialized);
  EXPECT_FALSE(firebase->CollectionEnabled());
}

TEST_F(Firebase, EventWhoseWaitEndsBeforeReadyIsNotKeptForLater) {
  // Offline first frame: the wrapper becomes Instance, but no check starts.
  world.engine().GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  LoadWrapper();
  world.Frames(1, 0.05);
  ASSERT_TRUE(FirebaseAnalytics::Instance);
  FirebaseAnalytics::Event("late", "k", "v");
  Run(0.65);  // its 0.6 s have passed while Firebase was not ready
  // Ready afterwards.
  FirebaseAnalytics::isReady = true;
  // A queued event would show up in this extra second; the count of 0 proves that the event was
  // discarded when its own wait ended.
  Run(1);
  EXPECT_EQ(FileCount("\"late\""), 0);
  FirebaseAnalytics::Event("after", "k", "v");  // an event made once ready does arrive
  Run(0.65);
  EXPECT_EQ(FileCount("\"after\""), 1);
}

TEST_F(Firebase, SecondWrapperKeepsTheFirstAsInstanceAndFindsFirebaseReady) {
  Ready();
  FirebaseAnalytics* first = FirebaseAnalytics::Instance.Get();
  world.Find("Analytics")->AddComponent<FirebaseAnalytics>();
  world.Frames(1, 0.05);
  EXPECT_EQ(FirebaseAnalytics::Instance.Get(), first);
  // The text must match the logged spelling exactly. The single dependency_check record below
  // shows that the second wrapper starts no check of its own.
  EXPECT_EQ(world.Count("Firebase Initialized alreadey"), 1);
  EXPECT_EQ(FileCount("dependency_check"), 1);
}

TEST_F(Firebase, CheckThatDoesNotStartFailsSilently) {
  firebase->FailNextCheckStart("no play services");
  LoadWrapper();
  world.Frames(2, 0.05);
  EXPECT_TRUE(FirebaseAnalytics::resolutionFailed);
  EXPECT_FALSE(FirebaseAnalytics::isReady);
  // Unlike an unavailable dependency, which logs its status, a check that cannot start shows only
  // in resolutionFailed.
  EXPECT_EQ(world.CountContaining("Firebase"), 0);
}

TEST_F(Firebase, OfflineFirstFrameLeavesFirebaseUninitialised) {
  world.engine().GetNetwork().SetOverride(engine::NetworkReachability::NotReachable);
  LoadWrapper();
  world.Frames(2, 0.05);
  // Gives a worker thread real time to finish, and the next frame a chance to deliver its result,
  // so that a check started by mistake would be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  world.Frames(1, 0.05);
  EXPECT_FALSE(FirebaseAnalytics::isReady);
  EXPECT_FALSE(FirebaseAnalytics::resolutionFailed);
  EXPECT_EQ(FileCount("dependency_check"), 0);
  EXPECT_TRUE(world.Lines().empty());
}

TEST_F(Firebase, RefusedEventLogsFailedToLogEvent) {
  Ready();
  firebase->FailNextLogEvent("quota");
  FirebaseAnalytics::Event("refused", "k", "v");
  Run(0.65);
  EXPECT_TRUE(world.Logged("Failed to log event"));
  FirebaseAnalytics::Event("bad name!", "k", "v");  // the SDK refuses the name itself
  Run(0.65);
  // The total covers both refusals: one from the injected failure and one from the invalid name.
  EXPECT_EQ(world.Count("Failed to log event"), 2);
}

TEST_F(Firebase, UserPropertyWhenReady) {
  Ready();
  FirebaseAnalytics::SetUserProperty("tier", "gold");
  // Read without advancing time, since a user property is written at once and has no delay like
  // that of an event.
  auto lines = FileLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("\"kind\":\"user_property\",\"name\":\"tier\""), std::string::npos)
      << lines.back();
}

TEST_F(Firebase, EventWithoutALiveWrapperDoesNothing) {
  // Readiness is forced while no wrapper is loaded, so the flag alone must not be enough to send
  // an event.
  FirebaseAnalytics::isReady = true;
  FirebaseAnalytics::Event("orphan", "k", "v");
  Run(1);
  EXPECT_EQ(FileCount("orphan"), 0);
}

}  // namespace
