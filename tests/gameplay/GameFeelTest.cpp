// The level's feedback, observed headless: picking and throwing play their sounds and a
// thrown item leaves a trail for a while; a breakable that breaks bursts once (dust, a sound,
// its pieces fly apart) however often it is hit again; the needle's appearance starts a glint
// and a chime, and sparkles go on until it is picked; the props counter counts down and
// pulses; the "Sound" setting silences every effect but not the particles. The celebration:
// confetti, fanfare, the coins added once per level, the level-complete panel only after the
// delay (in real time, so also at time scale 0). The hold point sits low and to the right of
// the view at any aspect, and a picked item rises into it.
#include <cmath>

#include "gameplay/GameFeel.h"
#include "platform/engine/Particles.h"
#include "platform/engine/Prefs.h"
#include "tests/gameplay/GameplayFixtures.h"

namespace {

using gpfix::GameplayTest;
using gpfix::Level;
using gpfix::SceneParts;

const char* kPot = R"({"name": "Pot", "position": [0.6, 1.6, 2], "components": [
      {"type": "Hitobjects", "itemType": "Breakable"}, {"type": "SphereCollider"},
      {"type": "Rigidbody"}, {"type": "MeshRenderer"}, {"type": "PropItem"}],
    "children": [{"name": "Broken", "active": false, "children": [
      {"name": "Shard0", "position": [0.3, 0, 0]}, {"name": "Shard1", "position": [-0.3, 0, 0.1]}]}]})";

SceneParts FeelScene() {
  SceneParts p;
  p.items = gpfix::Prop("A", 0, 1.6f, 2) + "," + kPot + "," +
            gpfix::Item("N", -0.6f, 1.6f, 2, R"(, "tag": "Needle")");
  p.stack = R"("needleObject": "/Stack/N")";
  p.roots = R"(,
    {"name": "Counter", "components": [{"type": "Text", "fontSize": 20},
      {"type": "PropCounter", "haystack": "/Stack", "label": "/Counter"}]},
    {"name": "Banner", "active": false, "children": [{"name": "BannerText", "components": [{"type": "Text"}]}]},
    {"name": "Panel", "active": false, "children": [{"name": "PanelCoins", "components": [{"type": "Text"}]}]},
    {"name": "Effects", "components": [{"type": "AudioSource"},
      {"type": "GameFeel", "player": "/Player", "haystack": "/Stack", "sfxSource": "/Effects",
       "puff": "/Effects/Puff", "trail": "/Effects/Trail", "glint": "/Effects/Glint"},
      {"type": "LevelCelebration", "confetti": "/Effects/Confetti", "sfxSource": "/Effects",
       "banner": "/Banner", "bannerText": "/Banner/BannerText", "panel": "/Panel",
       "panelCoinsText": "/Panel/PanelCoins"}],
     "children": [{"name": "Puff", "components": [{"type": "ParticleEmitter", "count": 20}]},
                  {"name": "Trail", "components": [{"type": "ParticleEmitter", "count": 0}]},
                  {"name": "Glint", "components": [{"type": "ParticleEmitter", "count": 30}]},
                  {"name": "Confetti", "components": [{"type": "ParticleEmitter", "count": 60}]}]})";
  return p;
}

class GameFeelTest : public GameplayTest {
 protected:
  static GameFeel* Feel(Level& l) { return l.Comp<GameFeel>("Effects"); }
  static engine::ParticleEmitter* Emitter(Level& l, const char* name) {
    return l.Comp<engine::ParticleEmitter>(name);
  }
  static std::vector<std::string> Sounds(Level& l) { return Feel(l)->Sounds(); }
  static void PickAndThrow(Level& l, const char* name) {
    l.AimAt(name);
    l.Frames(2);
    l.Invoke("PickButton");
    l.Frames(2);
    l.AimAway();
    l.Invoke("ThrowButton");
    l.Frames(2);
  }
};

using Names = std::vector<std::string>;

TEST_F(GameFeelTest, PickThrowBreakAndTheNeedleEachAnswer) {
  Level l;
  ASSERT_TRUE(l.Load(FeelScene()));
  l.Frames(2);
  auto* counter = l.Comp<engine::Text>("Counter");
  EXPECT_EQ(counter->text, "Props left: 2");

  PickAndThrow(l, "A");
  EXPECT_EQ(Sounds(l), (Names{"pick", "throw"}));
  EXPECT_EQ(counter->text, "Props left: 1");
  EXPECT_EQ(l.Comp<PropCounter>("Counter")->Pulses(), 1);
  EXPECT_GT(counter->fontSize, 20.0f) << "pulsing";
  auto* trail = Emitter(l, "Trail");
  EXPECT_GT(trail->Particles().size(), 0u);
  l.Frames(90);  // the trail ends a while after the throw
  uint64_t emitted = trail->Emitted();
  l.Frames(30);
  EXPECT_EQ(trail->Emitted(), emitted);
  EXPECT_FLOAT_EQ(counter->fontSize, 20.0f);

  // The pot: picked, thrown, broken by a contact; later contacts break it again, with no
  // second burst.
  PickAndThrow(l, "Pot");
  engine::Vec3 shardStart = l.Obj("Shard0")->LocalPosition();
  auto* pot = l.Comp<Hitobjects>("Pot");
  pot->OnCollisionBegin({{}, "Floor", "Untagged"});
  l.Frames(2);
  EXPECT_EQ(Feel(l)->Breaks(), 1);
  EXPECT_EQ(Emitter(l, "Puff")->Bursts(), 1);
  EXPECT_EQ(Emitter(l, "Puff")->Emitted(), 20u);
  EXPECT_EQ(Sounds(l).back(), "break");
  l.Frames(60);
  engine::Vec3 moved = l.Obj("Shard0")->LocalPosition() - shardStart;
  EXPECT_GT(moved.Length(), 0.5f) << "the pieces fly apart";
  pot->OnCollisionBegin({{}, "WallEast", "Untagged"});
  l.Frames(2);
  EXPECT_EQ(Feel(l)->Breaks(), 1);

  // Both props are gone: the needle appears with a glint and a chime; sparkles keep coming
  // until it is picked.
  EXPECT_TRUE(l.Obj("N")->ActiveSelf());
  EXPECT_TRUE(Feel(l)->NeedleRevealed());
  auto* glint = Emitter(l, "Glint");
  EXPECT_EQ(glint->Bursts(), 1);
  uint64_t before = glint->Emitted();
  l.Frames(30);
  EXPECT_GT(glint->Emitted(), before);
  l.AimAt("N");
  l.Frames(2);
  l.Invoke("PickButton");
  l.Frames(2);
  before = glint->Emitted();
  l.Frames(30);
  EXPECT_EQ(glint->Emitted(), before);
  EXPECT_EQ(glint->Bursts(), 1);
  // Taking the pot emptied the haystack: the chime came with that pick.
  EXPECT_EQ(Sounds(l), (Names{"pick", "throw", "pick", "glint", "throw", "break", "pick"}));
}

TEST_F(GameFeelTest, TheSoundSettingSilencesTheEffectsButNotTheParticles) {
  struct Case {
    int sound;  // stored "Sound"; -1: absent
    bool audible;
  };
  for (Case c : {Case{-1, true}, Case{1, true}, Case{0, false}, Case{2, false}}) {
    SCOPED_TRACE(c.sound);
    Level l;
    if (c.sound >= 0) l.world.engine().GetPrefs().SetInt("Sound", c.sound);
    ASSERT_TRUE(l.Load(FeelScene()));
    l.Frames(2);
    PickAndThrow(l, "Pot");
    l.Comp<Hitobjects>("Pot")->OnCollisionBegin({{}, "Floor", "Untagged"});
    l.Frames(2);
    l.Comp<LevelCelebration>("Effects")->Play();
    EXPECT_EQ(Emitter(l, "Puff")->Bursts(), 1);
    EXPECT_EQ(Emitter(l, "Confetti")->Bursts(), 1);
    auto* source = l.Comp<engine::AudioSource>("Effects");
    EXPECT_EQ(source->LastOneShot(), c.audible ? "complete" : "");
    EXPECT_EQ(Sounds(l).size(), c.audible ? 3u : 0u);
  }
}

TEST_F(GameFeelTest, TheCelebrationComesBeforeThePanelAndPaysOncePerLevel) {
  for (float timeScale : {1.0f, 0.0f}) {
    SCOPED_TRACE(timeScale);
    Level l;
    l.world.engine().GetPrefs().SetInt("Coins", 120);
    ASSERT_TRUE(l.Load(FeelScene()));
    l.Frames(2);
    l.world.engine().SetTimeScale(timeScale);
    auto* party = l.Comp<LevelCelebration>("Effects");
    party->Play();
    EXPECT_EQ(Emitter(l, "Confetti")->Bursts(), 1);
    EXPECT_TRUE(l.Obj("Banner")->ActiveSelf());
    EXPECT_EQ(l.Comp<engine::Text>("BannerText")->text, "+50 coins");
    EXPECT_EQ(l.Comp<engine::Text>("PanelCoins")->text, "+50 coins   Coins: 170");
    l.world.Seconds(0.5);
    EXPECT_FALSE(l.Obj("Panel")->ActiveSelf()) << "not before the celebration";
    l.world.Seconds(0.5);
    EXPECT_TRUE(l.Obj("Panel")->ActiveSelf());
    EXPECT_FALSE(l.Obj("Banner")->ActiveSelf());
    // Saved at once.
    engine::Prefs saved;
    saved.SetPath((l.world.DataDir() / "prefs.json").string());
    ASSERT_EQ(saved.Load(), engine::Prefs::LoadResult::Loaded);
    EXPECT_EQ(saved.GetInt("Coins"), 170);
    // The needle picked again: celebrated again, paid once.
    party->Play();
    l.world.Seconds(1);
    EXPECT_EQ(party->Celebrations(), 2);
    EXPECT_EQ(l.world.engine().GetPrefs().GetInt("Coins"), 170);
    EXPECT_EQ(Emitter(l, "Confetti")->Bursts(), 2);
  }
}

TEST_F(GameFeelTest, TheHoldPointSitsLowAndToTheSideAtAnyAspectAndLiftsAPick) {
  for (float aspect : {16.0f / 9.0f, 412.0f / 915.0f}) {
    SCOPED_TRACE(aspect);
    Level l;
    SceneParts p = FeelScene();
    p.roots +=
        R"(, {"name": "Viewer", "components": [{"type": "HeldItemView", "view": "/Player/Cam",
        "viewportX": 0.8, "viewportY": 0.2, "distance": 1.2}]})";
    ASSERT_TRUE(l.Load(p));
    // The hold point of the fixture gets the view, and goes under the camera as in the level.
    auto* view = l.Comp<HeldItemView>("Viewer");
    l.Obj("Viewer")->SetParent(&l.Cam()->Object(), false);
    l.Cam()->aspect = aspect;
    l.Frames(2);
    engine::Vec3 p0 = l.Obj("Viewer")->LocalPosition();
    float halfH = 1.2f * std::tan(30.0f * 3.14159265f / 180);
    EXPECT_NEAR(p0.x / (halfH * aspect), 0.6f, 1e-3f);  // 80 % across the view
    EXPECT_NEAR(p0.y / halfH, -0.6f, 1e-3f);            // 20 % up from its bottom
    EXPECT_NEAR(p0.z, 1.2f, 1e-4f);
    // An item arriving under it starts lower and rises into place.
    l.Obj("A")->SetParent(l.Obj("Viewer"), false);
    l.Frames(1);
    EXPECT_TRUE(view->Lifting());
    EXPECT_LT(l.Obj("Viewer")->LocalPosition().y, p0.y - 0.05f);
    l.Frames(30);
    EXPECT_FALSE(view->Lifting());
    EXPECT_NEAR(l.Obj("Viewer")->LocalPosition().y, p0.y, 1e-4f);
  }
}

}  // namespace
