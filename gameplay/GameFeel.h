// The level's feedback, on the HUD's side of the gameplay scene. Each watches the game's own
// state (it changes nothing of the rules) and answers with a sound through an effects channel,
// a particle burst or a small animation:
// - GameFeel: a pick sound; a throw whoosh and a dotted trail along the thrown item's arc; a
//   breakable bursting (its pieces fly apart, a puff of straw dust, a crack); the needle's
//   appearance (a glint of sparkles and a chime, repeated sparkles until it is picked). The
//   camera is never moved.
// - PropCounter: "Props left: N" from the haystack; the number pulses as it falls.
// - HeldItemView: on the hold point; keeps it low and to one side of the view at any aspect
//   (so the held item covers neither the crosshair nor most of the pile) and lifts a newly
//   picked item into place.
// - LevelCelebration: bound to the player's onLevelComplete in place of the panel: confetti,
//   a fanfare and the coins earned ("+50 coins", added to "Coins" once per level), then, after
//   `panelDelay` real seconds, the level-complete panel with the balance.
// Sounds play only while "Sound" reads 1 (absent reads 1), like the sound manager's effects.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Audio.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/Particles.h"
#include "platform/engine/Routine.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Ui.h"

class Playercontroller;
class HaystackManager;

// One effect sound on `source` while the "Sound" setting is on; returns whether it played.
bool PlayEffectSound(engine::Engine& engine, engine::AudioSource* source, const std::string& clip);

class GameFeel : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> player;    // the object with the Playercontroller
  engine::Ref<engine::SceneObject> haystack;  // the object with the HaystackManager
  engine::Ref<engine::AudioSource> sfxSource;
  engine::Ref<engine::ParticleEmitter> puff;   // breakables' dust
  engine::Ref<engine::ParticleEmitter> trail;  // a thrown item's arc
  engine::Ref<engine::ParticleEmitter> glint;  // the needle's sparkles
  std::string pickClip = "pick", throwClip = "throw", breakClip = "break", glintClip = "glint";
  float trailSeconds = 1.2f;  // how long a thrown item leaves its trail

  void OnFirstFrame() override;
  void OnFrame() override;

  // What it has done so far (tests, scripts).
  const std::vector<std::string>& Sounds() const { return sounds_; }
  int Breaks() const { return breaks_; }
  bool NeedleRevealed() const { return needleRevealed_; }

  static void Reflect(GameFeel& c, engine::FieldVisitor& v) {
    v.Value("player", c.player);
    v.Value("haystack", c.haystack);
    v.Value("sfxSource", c.sfxSource);
    v.Value("puff", c.puff);
    v.Value("trail", c.trail);
    v.Value("glint", c.glint);
    v.Value("pickClip", c.pickClip);
    v.Value("throwClip", c.throwClip);
    v.Value("breakClip", c.breakClip);
    v.Value("glintClip", c.glintClip);
    v.Value("trailSeconds", c.trailSeconds);
  }

 private:
  struct Breakable {
    engine::Ref<engine::SceneObject> item, broken;
    bool wasBroken = false;
  };
  struct Shard {
    engine::Ref<engine::SceneObject> piece;
    engine::Vec3 start, out;
    float t = 0;
  };
  void Sound(const std::string& clip);
  void Burst(Breakable& b);
  Playercontroller* Player() const;
  HaystackManager* Haystack() const;

  std::vector<Breakable> breakables_;
  std::vector<Shard> shards_;
  engine::Ref<engine::SceneObject> held_, thrown_;
  float thrownFor_ = 0;
  bool needleRevealed_ = false;
  float sparkleClock_ = 0;
  engine::Ref<engine::SceneObject> needleHome_;  // the needle's parent before it is picked
  std::vector<std::string> sounds_;
  int breaks_ = 0;
  mutable engine::ComponentLookup<Playercontroller> player_;   // on `player`
  mutable engine::ComponentLookup<HaystackManager> haystack_;  // on `haystack`
};

class PropCounter : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> haystack;  // the object with the HaystackManager
  engine::Ref<engine::Text> label;
  std::string prefix = "Props left: ";
  float pulseSeconds = 0.35f;
  float pulseScale = 0.45f;  // extra font size at the pulse's peak, fraction

  void OnFirstFrame() override;
  void OnFrame() override;
  int Pulses() const { return pulses_; }
  int Shown() const { return shown_; }

  static void Reflect(PropCounter& c, engine::FieldVisitor& v) {
    v.Value("haystack", c.haystack);
    v.Value("label", c.label);
    v.Value("prefix", c.prefix);
    v.Value("pulseSeconds", c.pulseSeconds);
    v.Value("pulseScale", c.pulseScale);
  }

 private:
  int shown_ = -1;
  int pulses_ = 0;
  float baseSize_ = 0;
  float pulseAge_ = 1e9f;
  engine::ComponentLookup<HaystackManager> manager_;  // on `haystack`
};

class HeldItemView : public engine::Component {
 public:
  engine::Ref<engine::Camera> view;  // the camera the hold point hangs under
  float viewportX = 0.8f;            // where the item sits on screen, 0..1 from the left
  float viewportY = 0.2f;            // 0..1 from the bottom
  float distance = 1.0f;             // in front of the camera, world units
  float liftSeconds = 0.25f;
  float liftDrop = 0.18f;  // a picked item rises this far into place

  void OnFrame() override;
  bool Lifting() const { return liftAge_ < liftSeconds; }

  static void Reflect(HeldItemView& c, engine::FieldVisitor& v) {
    v.Value("view", c.view);
    v.Value("viewportX", c.viewportX);
    v.Value("viewportY", c.viewportY);
    v.Value("distance", c.distance);
    v.Value("liftSeconds", c.liftSeconds);
    v.Value("liftDrop", c.liftDrop);
  }

 private:
  size_t children_ = 0;
  float liftAge_ = 1e9f;
};

class LevelCelebration : public engine::Component {
 public:
  engine::Ref<engine::ParticleEmitter> confetti;
  engine::Ref<engine::AudioSource> sfxSource;
  std::string clip = "complete";
  int coinsReward = 50;
  engine::Ref<engine::SceneObject> banner;  // "+50 coins" shown during the celebration
  engine::Ref<engine::Text> bannerText;
  engine::Ref<engine::SceneObject> panel;    // the level-complete panel, shown afterwards
  engine::Ref<engine::Text> panelCoinsText;  // the balance on the panel
  float panelDelay = 0.8f;                   // real seconds from the needle to the panel

  // Bound to Playercontroller.onLevelComplete.
  void Play();
  int Celebrations() const { return celebrations_; }

  static constexpr const char* kCoinsKey = "Coins";

  static void Reflect(LevelCelebration& c, engine::FieldVisitor& v) {
    v.Value("confetti", c.confetti);
    v.Value("sfxSource", c.sfxSource);
    v.Value("clip", c.clip);
    v.Value("coinsReward", c.coinsReward);
    v.Value("banner", c.banner);
    v.Value("bannerText", c.bannerText);
    v.Value("panel", c.panel);
    v.Value("panelCoinsText", c.panelCoinsText);
    v.Value("panelDelay", c.panelDelay);
  }
  static void Methods(engine::MethodTable<LevelCelebration>& m) {
    m.Add("Play", &LevelCelebration::Play);
  }

 private:
  engine::Routine ShowPanelLater();
  bool rewarded_ = false;
  int celebrations_ = 0;
  engine::RoutineHandle pending_;
};
