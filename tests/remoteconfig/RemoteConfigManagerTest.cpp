// The switch table: lookups, the stored copy and its bool encoding, the forced switch, the
// lookup fault, the singleton rule, and the start-up scene's table fragment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ads/Kova_AdsManager.h"
#include "game/GameStatics.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "remoteconfig/RemoteConfigManager.h"
#include "tests/remoteconfig/RemoteConfigFixtures.h"
#include "tests/support/TestWorld.h"

using namespace rcfixtures;
using P = AD_Placeholders;
using T = RemoteConfigVariableType;
using ::testing::ElementsAre;

namespace {

// Each test builds a RemoteConfigManager from scene JSON and compares three things: the rows of
// its table, the stored preferences and the console lines. The usual path is LoadRows to build the
// table, prefs() to plant or read stored values, then a reload or a save on the manager, then the
// typed getters. A reload copies the store into the rows and a save copies the rows into the
// store. The manager is reached through a static Instance shared by the whole test process, so the
// statics are reset before and after each test.
class RemoteConfigManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { world.ResetStatics(); }
  void TearDown() override { world.ResetStatics(); }

  // Returns whatever Instance holds after the load. Checks use EXPECT because gtest's fatal ASSERT
  // macros compile only in functions that return void.
  RemoteConfigManager& LoadRows(const std::vector<std::string>& rows) {
    std::string error;
    EXPECT_TRUE(world.Load(SceneWithRows(rows), &error)) << error;
    EXPECT_TRUE(RemoteConfigManager::Instance);
    return *RemoteConfigManager::Instance;
  }
  engine::Prefs& prefs() { return world.engine().GetPrefs(); }

  testsupport::TestWorld world;
};

// One row of every declared type, with distinct values in every field.
std::vector<std::string> MixedRows() {
  // A getter that read the wrong field would show up: the cap time row holds integer 30 beside
  // float 12.5. The floats are exact in binary and survive the six decimals of std::to_string, so
  // the tests can compare them with plain equality.
  return {Row("HideAllAds", "BoolType", true, 7, 7.5f, "b"),
          Row("interstitialCapTime", "FloatType", false, 30, 12.5f, "f"),
          Row("canShowBanner", "IntegerType", false, 4, 1.5f, "i"),
          Row("useNoInternetPanel", "StringType", false, 9, 2.5f, "text")};
}

TEST_F(RemoteConfigManagerTest, EmptyStoreKeepsEverySceneValue) {
  auto& rc = LoadRows(MixedRows());
  // Taken after the load, so lines written while the scene starts are not counted.
  size_t mark = Mark();
  rc.UpdateRemoteConfigVariableValues();
  // The list must match exactly: with no stored keys the reload logs this one line and no
  // complaint about absent values.
  EXPECT_THAT(LinesSince(mark), ElementsAre(L("Checkkkkkkkkkkkk")));
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 12.5f);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::canShowBanner), 4);
  EXPECT_EQ(rc.GetRemoteConfigStringValue(P::useNoInternetPanel), "text");
  EXPECT_EQ(prefs().Size(), 0u);  // reloading writes nothing
}

TEST_F(RemoteConfigManagerTest, BoolRowReloadsAnyNonZeroStoredIntAsTrue) {
  struct Case {
    int stored;
    bool sceneValue;
    bool expected;
  };
  // 2 and -1 rule out a test for exactly 1 or for greater than 0. Only a stored 0 turns the row
  // off.
  for (Case c :
       {Case{2, false, true}, Case{1, false, true}, Case{-1, false, true}, Case{0, true, false}}) {
    auto& rc = LoadRows({Row("HideAllAds", "BoolType", c.sceneValue)});
    prefs().SetInt("HideAllAds", c.stored);
    rc.UpdateRemoteConfigVariableValues();
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), c.expected) << "stored " << c.stored;
  }
}

TEST_F(RemoteConfigManagerTest, ReloadAndSaveTouchOnlyTheDeclaredField) {
  auto& rc = LoadRows(MixedRows());
  // The store is still empty here, so the keys checked below all come from this save.
  rc.SaveRemoteConfigValues();
  // Stored by declared type: bool as int 1, float as float, int as int, text as text.
  EXPECT_EQ(prefs().GetInt("HideAllAds", -5), 1);
  // The default -5 appears in none of the rows, so getting it back can only mean that no value of
  // that type is stored.
  EXPECT_EQ(prefs().GetFloat("interstitialCapTime", -5), 12.5f);
  EXPECT_EQ(prefs().GetInt("interstitialCapTime", -5), -5);  // not stored as int
  EXPECT_EQ(prefs().GetInt("canShowBanner", -5), 4);
  EXPECT_EQ(prefs().GetString("useNoInternetPanel", "x"), "text");
  // One key per row: the fields outside the declared type leave no keys of their own.
  EXPECT_EQ(prefs().Size(), 4u);

  // Each new value differs from the saved one (0 for 1, 45.25 for 12.5, 11 for 4), so a reload
  // that skipped a type would be noticed.
  prefs().SetInt("HideAllAds", 0);
  prefs().SetFloat("interstitialCapTime", 45.25f);
  prefs().SetInt("canShowBanner", 11);
  prefs().SetString("useNoInternetPanel", "changed");
  rc.UpdateRemoteConfigVariableValues();
  // Rows keep the order of the scene list, so the indexes 0 to 3 follow MixedRows.
  const auto& rows = rc.remoteConfigVariables;
  EXPECT_FALSE(rows[0].boolValue);
  EXPECT_EQ(rows[0].integerValue, 7);  // other fields keep their scene values
  EXPECT_EQ(rows[1].floatValue, 45.25f);
  EXPECT_EQ(rows[1].integerValue, 30);
  EXPECT_EQ(rows[2].integerValue, 11);
  EXPECT_FALSE(rows[2].boolValue);
  EXPECT_EQ(rows[3].stringValue, "changed");
  EXPECT_EQ(rows[3].floatValue, 2.5f);
}

TEST_F(RemoteConfigManagerTest, StoredValueOfAnotherTypeLeavesTheRowAsItWas) {
  auto& rc = LoadRows({Row("HideAllAds", "BoolType", true)});
  // Parsed as a number this text would switch the row off. The row staying true shows that the
  // reload does not convert between stored types.
  prefs().SetString("HideAllAds", "0");
  rc.UpdateRemoteConfigVariableValues();
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), true);
}

TEST_F(RemoteConfigManagerTest, ForcedSwitchLogsStoresAndReloads) {
  struct Case {
    P placeholder;
    bool value;
    const char* logged;
    int stored;
  };
  for (Case c : {Case{P::HideAllAds, true, "ValueHideAllAds1", 1},
                 Case{P::useAdomobBanner, false, "ValueuseAdomobBanner0", 0}}) {
    auto& rc =
        LoadRows({Row("HideAllAds", "BoolType", false), Row("useAdomobBanner", "BoolType", true),
                  Row("canShowBanner", "BoolType", true)});
    // If forcing one switch saved the whole table, the scene's true would overwrite this 0 before
    // the reload. The false expected below shows that the other rows are not written.
    prefs().SetInt("canShowBanner", 0);  // an older stored value comes into force as well
    size_t mark = Mark();
    rc.SetCustomBoolPlaceholder(c.placeholder, c.value);
    // The order matters: the switch is logged first, as its name followed by 1 or 0, and the
    // second line comes from the reload that follows.
    EXPECT_THAT(LinesSince(mark), ElementsAre(L(c.logged), L("Checkkkkkkkkkkkk")));
    EXPECT_TRUE(prefs().HasKey(AD_PlaceholdersName(c.placeholder)));
    EXPECT_EQ(prefs().GetInt(AD_PlaceholdersName(c.placeholder), -1), c.stored);
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(c.placeholder), c.value);
    EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::canShowBanner), false);
    // Empties the store so that the next case cannot pass on keys left by this one.
    prefs().DeleteAll();
  }
}

TEST_F(RemoteConfigManagerTest, DuplicateRowsAnswerTheFirstAndSaveTheLastUnderTheKey) {
  // The two rows differ in every value field, so each getter reveals which row it answered from.
  auto& rc = LoadRows({Row("interstitialCapTime", "FloatType", true, 1, 10, "first"),
                       Row("interstitialCapTime", "FloatType", false, 2, 20, "second")});
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::interstitialCapTime), true);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::interstitialCapTime), 1);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 10.0f);
  EXPECT_EQ(rc.GetRemoteConfigStringValue(P::interstitialCapTime), "first");
  rc.SaveRemoteConfigValues();
  // Both rows write the same key, 10 first and then 20, so the later row is what remains.
  EXPECT_EQ(prefs().GetFloat("interstitialCapTime"), 20.0f);  // saved in list order
}

TEST_F(RemoteConfigManagerTest, FloatCapTimeAnswersTheIntLookupWithItsSceneInteger) {
  auto& rc = LoadRows({Row("interstitialCapTime", "FloatType", true, 30, 30)});
  prefs().SetFloat("interstitialCapTime", 12.75f);
  // A key that merely begins with the placeholder's name must not be picked up; 99 would betray a
  // loose match.
  prefs().SetInt("interstitialCapTime_other", 99);
  rc.UpdateRemoteConfigVariableValues();
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::interstitialCapTime), 12.75f);
  // The integer does not follow the stored float: after 12.75 is reloaded it is still 30, not 12
  // or 13.
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::interstitialCapTime), 30);
}

TEST_F(RemoteConfigManagerTest, MissingRowAnswersNothingAndIsReportedOnce) {
  auto& rc = LoadRows({Row("canShowBanner", "BoolType", true)});
  size_t mark = Mark();
  // An empty optional lets a caller tell a missing row from a switch that is off or a number that
  // is 0.
  EXPECT_EQ(rc.GetRemoteConfigBoolValue(P::HideAllAds), std::nullopt);
  EXPECT_EQ(rc.GetRemoteConfigIntegerValue(P::HideAllAds), std::nullopt);
  EXPECT_EQ(rc.GetRemoteConfigFloatValue(P::ads_disable_version), std::nullopt);
  EXPECT_EQ(rc.GetRemoteConfigStringValue(P::HideAllAds), std::nullopt);
  // Three lookups of HideAllAds through different getters give one line, while ads_disable_version
  // gets its own. Reports are therefore counted per placeholder, not per getter or per manager.
  EXPECT_THAT(LinesSince(mark),
              ElementsAre(E("RemoteConfigManager: no row for \"HideAllAds\" in "
                            "remoteConfigVariables; the operation that asked for it is skipped"),
                          E("RemoteConfigManager: no row for \"ads_disable_version\" in "
                            "remoteConfigVariables; the operation that asked for it is skipped")));
}

TEST_F(RemoteConfigManagerTest, FirstManagerWinsAndSurvivesSceneLoads) {
  auto& first = LoadRows({Row("canShowBanner", "BoolType", true)});
  world.Frames(1);
  std::string error;
  ASSERT_TRUE(world.Load(SceneWithRows({Row("canShowBanner", "BoolType", false)}), &error))
      << error;
  // Compared by address, since an equal table in a new object would not prove that the first
  // manager survived.
  EXPECT_EQ(RemoteConfigManager::Instance.Get(), &first);
  world.Frames(1);
  // The second scene's manager removed its own object; the first one is still there.
  std::vector<RemoteConfigManager*> all;
  world.engine().FindAll(all, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], &first);
  // The second scene's row says false, so true shows that its table was not copied into the
  // surviving manager.
  EXPECT_EQ(first.GetRemoteConfigBoolValue(P::canShowBanner), true);
}

TEST_F(RemoteConfigManagerTest, UnknownPlaceholderNameInTheSceneIsALoadError) {
  std::string error;
  // The name differs from HideAllAds only in its first letter, and that is enough to fail the
  // whole load instead of dropping the row.
  EXPECT_FALSE(world.Load(SceneWithRows({Row("hideAllAds", "BoolType", true)}), &error));
  EXPECT_THAT(error, ::testing::HasSubstr("placeholderName"));
  EXPECT_FALSE(RemoteConfigManager::Instance);
}

// The start-up scene's table: rows 0 to 18 in order, each with the type its readers expect.
TEST_F(RemoteConfigManagerTest, StartupSceneListsEveryPlaceholderWithItsType) {
  std::string error;
  // Loads the shipped data file from the source tree, so editing that scene can break this test
  // without any code change.
  ASSERT_TRUE(
      world.LoadFile(testsupport::TestWorld::SourceDir() + "/data/scenes/Startup.json", &error))
      << error;
  ASSERT_TRUE(RemoteConfigManager::Instance);
  const auto& rows = RemoteConfigManager::Instance->remoteConfigVariables;
  // Fatal on purpose: the loop below uses the row index both as enum value and as index into the
  // name array.
  ASSERT_EQ(rows.size(), 19u);
  for (size_t k = 0; k < rows.size(); ++k) {
    auto p = static_cast<P>(k);
    EXPECT_EQ(rows[k].placeholderName, p) << k;
    // FullTable in the fixtures names the same two float exceptions, so a change of type has to be
    // made in both places.
    bool isFloat = p == P::interstitialCapTime || p == P::ads_disable_version;
    EXPECT_EQ(rows[k].variableType, isFloat ? T::FloatType : T::BoolType)
        << kAD_PlaceholdersNames[k];
  }
  // A missing row would give an empty optional, which is not equal to false, so this also proves
  // that the row exists.
  EXPECT_EQ(RemoteConfigManager::Instance->GetRemoteConfigBoolValue(P::HideAllAds), false);
  EXPECT_EQ(RemoteConfigManager::Instance->GetRemoteConfigBoolValue(P::hideAllAdsInNewVersion),
            false);
  // The capping time is read as int and as float; both start at the same scene value.
  EXPECT_GT(RemoteConfigManager::Instance->GetRemoteConfigIntegerValue(P::interstitialCapTime), 0);
  EXPECT_EQ(RemoteConfigManager::Instance->GetRemoteConfigIntegerValue(P::interstitialCapTime),
            RemoteConfigManager::Instance->GetRemoteConfigFloatValue(P::interstitialCapTime));
}

TEST(AD_PlaceholdersTest, NamesRoundTripAndAreCaseSensitive) {
  // The round trip holds only while the name array is in the same order as the enum values.
  for (size_t k = 0; k < kAD_PlaceholdersNames.size(); ++k)
    EXPECT_EQ(AD_PlaceholdersFromName(kAD_PlaceholdersNames[k]), static_cast<P>(k));
  EXPECT_EQ(AD_PlaceholdersFromName("hideAllAds"), std::nullopt);
  // 19 is one past the last placeholder and gives an empty string.
  EXPECT_STREQ(AD_PlaceholdersName(static_cast<P>(19)), "");
  EXPECT_STREQ(AD_PlaceholdersName(P::canShowAdmobAppOpenOnResumeafterinterstitial),
               "canShowAdmobAppOpenOnResumeafterinterstitial");
}

}  // namespace
