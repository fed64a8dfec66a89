// Outside input that must not change what a path or a command does, and secrets and saved files
// that must stay the player's: URLs open only for http(s) and never through a shell, scene
// names cannot leave the scene folder, the saved files are user-only and not written through a
// planted link, and live ad unit ids and the SDK key reach neither the console, the services'
// diagnostic log nor the analytics file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/engine/Application.h"
#include "platform/engine/Prefs.h"
#include "platform/services/ServiceCommon.h"
#include "platform/services/max/SimulatedMax.h"
#include "qa/Script.h"
#include "tests/reliability/SessionFixture.h"
#include "tests/support/TestWorld.h"

namespace {

using reliability::ReadText;
using reliability::SessionTest;
namespace fs = std::filesystem;

mode_t Mode(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Runs the body with a permissive umask, as a careless launcher might.
struct OpenUmask {
  OpenUmask() : old(::umask(0)) {}
  ~OpenUmask() { ::umask(old); }
  mode_t old;
};

TEST(UrlOpening, OnlyHttpAndHttpsWithoutSpacesOrControlsAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/store", true},
      {"HTTP://example.com/privacy?x=1&y=2", true},
      {"https://example.com/a;b$(c)`d`", true},  // one argument to the opener: nothing runs
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com/x", false},
      {" https://example.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\nrm -rf", false},
      {"https://example.com/\x7f", false},
      {"-https://example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    engine::Application app;
    std::vector<std::string> handed;
    app.SetUrlOpener([&handed](const std::string& url) {
      handed.push_back(url);
      return true;
    });
    EXPECT_EQ(app.OpenURL(c.url), c.opened) << c.url;
    EXPECT_EQ(handed.size(), c.opened ? 1u : 0u) << c.url;
    // The system opener refuses the same URLs before anything is started.
    if (!c.opened) {
      EXPECT_FALSE(engine::OpenUrlWithSystemBrowser(c.url)) << c.url;
    }
  }
}

TEST(SceneNames, PathsAreRefusedByTheGameAndScriptLoadsAndTheCurrentSceneStays) {
  testsupport::TestWorld world;
  auto& e = world.engine();
  e.Scenes().SetSceneFolder(testsupport::TestWorld::SourceDir() + "/data/scenes");
  ASSERT_TRUE(world.Load(R"({"name": "Here", "objects": [{"name": "Marker"}]})"));
  const char* bad[] = {"../../../etc/passwd",
                       "/etc/passwd",
                       "../scenes/MainMenu",
                       "Startup.json",
                       ".hidden",
                       "sub\\dir",
                       "",
                       "Main\nMenu"};
  for (const char* name : bad) {
    world.ClearLog();
    e.Scenes().LoadScene(name);
    auto op = e.Scenes().LoadSceneAsync(name);
    world.Frames(2);
    EXPECT_TRUE(op->isDone() && op->failed) << name;
    EXPECT_EQ(world.Count(std::string("Scene load failed: \"") + name + "\" is not a scene name"),
              2)
        << name;
    EXPECT_EQ(e.Scenes().ActiveSceneName(), "Here") << name;
    EXPECT_NE(world.Find("Marker"), nullptr) << name;
  }
  // A script's load takes the same road.
  qa::Script script;
  std::string error;
  ASSERT_TRUE(qa::ParseScript("load ../../etc/passwd\nexpect-scene Here\n", "t.nhs", script, error))
      << error;
  qa::ScriptRunner runner(e, script, [&](double dt) { e.Frame(dt); });
  EXPECT_EQ(runner.Run(), 0);
  // Names of the folder still load.
  EXPECT_TRUE(engine::SceneManager::IsSceneName("MainMenu"));
  EXPECT_TRUE(engine::SceneManager::IsSceneName("Level 2-b.v1"));
}

TEST(SceneNames, TheSettingsStartSceneMustBeAName) {
  for (const char* scene : {"../../tmp/evil", "/tmp/evil.json", "evil.json"}) {
    app::AppSettings s;
    std::string error;
    std::string text = std::string(R"({"game": {"startScene": ")") + scene + "\"}}";
    EXPECT_FALSE(app::ParseAppSettings(text, "settings.json", s, error)) << scene;
    EXPECT_EQ(error, "settings.json: game.startScene: expected a scene name, not a path");
  }
}

class SavedFiles : public SessionTest {};

TEST_F(SavedFiles, PrefsCacheIdAndAnalyticsAreUserOnlyUnderAnOpenUmask) {
  OpenUmask umask;
  Start();
  ASSERT_TRUE(RunUntil(
      [] { return RemoteConfigManager::Instance && RemoteConfigManager::Instance->isInitialized; },
      20));
  Run(2);
  session->Shutdown();
  EXPECT_EQ(Mode(dataDir), 0700u);
  for (const char* file :
       {"prefs.json", "remote_config_cache.json", "anonymous_id", "analytics.jsonl"}) {
    ASSERT_TRUE(fs::exists(dataDir / file)) << file;
    EXPECT_EQ(Mode(dataDir / file), 0600u) << file;
  }
}

TEST(PrefsFile, ALeftoverTempFileOrPlantedLinkIsReplacedNotWrittenThrough) {
  OpenUmask umask;
  fs::path dir = fs::temp_directory_path() / ("nh-prefs-link-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path prefs = dir / "prefs.json";
  fs::path tmp = dir / ("prefs.json.tmp." + std::to_string(getpid()));
  fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, tmp);

  engine::Prefs p;
  p.SetPath(prefs.string());
  p.SetInt("Coins", 300);
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(ReadText(victim), "keep me");
  EXPECT_EQ(Mode(prefs), 0600u);
  EXPECT_FALSE(fs::is_symlink(prefs));

  // A stale temp file with wide rights: the saved file still ends up user-only.
  std::ofstream(tmp) << "stale";
  fs::permissions(tmp, fs::perms::all);
  p.SetInt("Coins", 301);
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(Mode(prefs), 0600u);
  engine::Prefs back;
  back.SetPath(prefs.string());
  ASSERT_EQ(back.Load(), engine::Prefs::LoadResult::Loaded);
  EXPECT_EQ(back.GetInt("Coins"), 301);
  fs::remove_all(dir);
}

TEST(UnitIdMasking, LiveIdsKeepTheirLastFourCharactersTestIdsStayWhole) {
  EXPECT_EQ(services::MaskUnitId("ca-app-pub-1111222233334444/5556667778", false), "****7778");
  EXPECT_EQ(services::MaskUnitId("abc", false), "****");
  EXPECT_EQ(services::MaskUnitId(services::max::kTestBannerId, true), services::max::kTestBannerId);
}

class Secrets : public SessionTest {};

// A live account's key and unit ids, and a network that refuses loads so that every failure
// and retry path writes what it writes.
TEST_F(Secrets, LiveKeyAndUnitIdsReachNeitherConsoleNorDiagnosticsAndTheKeyNotTheAnalyticsFile) {
  const std::string key = "LIVEKEY-aaaabbbbccccdddd-SECRET";
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"ads.max.bannerId", "livemaxbanner0001"},
      {"ads.max.mrecId", "livemaxmrec0002"},
      {"ads.max.interstitialId", "livemaxinter0003"},
      {"ads.max.rewardedVideoId", "livemaxrv0004"},
      {"ads.max.appOpenId", "livemaxappopen0005"},
      {"ads.admob.bannerId", "ca-app-pub-9/live-banner-06"},
      {"ads.admob.adaptiveId", "ca-app-pub-9/live-adapt-07"},
      {"ads.admob.interstitialId", "ca-app-pub-9/live-inter-08"},
      {"ads.admob.rewardedInterstitialId", "ca-app-pub-9/live-rwi-09"},
      {"ads.admob.appOpenId1", "ca-app-pub-9/live-ao1-10"},
      {"ads.admob.appOpenId2", "ca-app-pub-9/live-ao2-11"},
  };
  settings.game.Set("ads.mode", std::string("live"));
  settings.game.Set("ads.maxSdkKey", key);
  for (const auto& [k, v] : ids) settings.game.Set(k, v);
  settings.services.testMode = false;
  EachPolicy([](services::FormatPolicy& p) {
    p.fillRate = 0.5;
    p.showFailureRate = 0.5;
  });
  engine::Console::SetDiagnosticEcho(false);
  Start(true);
  Run(240);
  Hub().max->ShowMediationDebugger();  // a developer's look at the units: ids masked too
  std::string analytics = ReadText(dataDir / "analytics.jsonl");
  std::vector<std::string> diag = engine::Console::DiagnosticLines();
  session->Shutdown();

  ASSERT_GT(engine::Console::Lines().size(), 50u);
  for (const auto& l : engine::Console::Lines()) {
    EXPECT_EQ(l.text.find(key), std::string::npos) << l.text;
    for (const auto& [k, v] : ids) EXPECT_EQ(l.text.find(v), std::string::npos) << l.text;
  }
  int masked = 0;
  for (const std::string& d : diag) masked += d.find("****") != std::string::npos;
  EXPECT_GE(masked, 3);  // the unit lines of the debugger at least
  for (const std::string& d : diag) {
    EXPECT_EQ(d.find(key), std::string::npos) << d;
    for (const auto& [k, v] : ids) EXPECT_EQ(d.find(v), std::string::npos) << d;
  }
  EXPECT_EQ(analytics.find(key), std::string::npos);
  EXPECT_EQ(analytics.find("LIVEKEY"), std::string::npos);
}

}  // namespace
