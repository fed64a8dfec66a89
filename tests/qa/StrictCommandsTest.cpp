// The strict-services commands answer bad words and failed checks with an error naming them,
// and drive the consent answer and the simulated networks' ad ages.
#include <gtest/gtest.h>

#include <string>

#include "ads/AdsConsent.h"
#include "platform/services/AdStage.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "tests/support/TestWorld.h"

namespace {

// Runs script commands by name and compares the exact error text each one gives, an empty text
// standing for success. SetUp registers the commands and clears the static consent state; Run
// looks a command up in the shared table and calls it on the test's own engine. Calls within a
// test build on each other, so the answer one command gives is what the next check sees. TearDown
// empties the service registry and the consent state for the next test.
class StrictCommandsTest : public ::testing::Test {
 protected:
  testsupport::TestWorld world;
  void SetUp() override {
    qa::RegisterAllCommands();
    AdsConsent::ResetStatics();
  }
  void TearDown() override {
    world.engine().Services().Clear();
    AdsConsent::ResetStatics();
  }
  // Runs one command; its error text, or "" when it succeeded.
  std::string Run(const std::string& name, qa::CommandArgs args) {
    const qa::ScriptCommand* c = qa::CommandTable::Instance().Find(name);
    EXPECT_TRUE(c && c->run) << name;
    std::string error;
    // A command that returns false and leaves the error empty gets a text of its own, because ""
    // would pass for success.
    if (c && c->run && c->run(world.engine(), args, error)) return "";
    return error.empty() ? "failed without an error" : error;
  }
};

TEST_F(StrictCommandsTest, ConsentAnswersAndChecksWithNamedErrors) {
  EXPECT_EQ(Run("expect-consent", {"unknown"}), "");
  EXPECT_EQ(Run("expect-consent", {"denied"}), "the consent is unknown, expected denied");
  EXPECT_EQ(Run("expect-consent", {"yes"}), "expected granted, denied or unknown, not \"yes\"");
  EXPECT_EQ(Run("consent", {"maybe"}), "expected grant, deny or reset, not \"maybe\"");
  EXPECT_EQ(Run("consent", {"deny"}), "");
  EXPECT_EQ(Run("expect-consent", {"denied"}), "");
  EXPECT_EQ(Run("consent", {"grant"}), "");
  EXPECT_EQ(Run("expect-consent", {"granted"}), "");
  EXPECT_EQ(Run("consent", {"reset"}), "");
  EXPECT_EQ(Run("expect-consent", {"unknown"}), "");
}

TEST_F(StrictCommandsTest, AdsAgeNeedsANetworkAndANumberOfZeroOrMore) {
  EXPECT_EQ(Run("ads-age", {"10"}), "no simulated ad network is running");
  services::AdStage stage;
  services::ServiceSettings settings;
  settings.scripted = true;
  services::max::SimulatedMax max(world.engine().Queue(), stage, settings);
  // Registered by address, so the object stays owned by this test body.
  world.engine().Services().Set<services::max::SimulatedMax>(&max);
  EXPECT_EQ(Run("ads-age", {"-1"}), "\"-1\" is not a number of 0 or more");
  EXPECT_EQ(Run("ads-age", {"3600"}), "");
}

}  // namespace
