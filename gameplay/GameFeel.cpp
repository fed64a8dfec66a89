/*
 * Turns changes in game state into sounds, particles and small animations, mostly by polling.
 * GameFeel collects the breakables on its first frame, then compares the held item, each broken
 * form and the needle with what it remembered from the previous frame, so an effect fires on a
 * change and not on a state. PropCounter and HeldItemView keep a similar last-seen value and an
 * age that drives their animation. LevelCelebration is driven by a call to Play instead, which
 * pays the reward and leaves a routine to raise the panel later.
 */
#include "gameplay/GameFeel.h"

#include <algorithm>
#include <cmath>

#include "gameplay/HaystackManager.h"
#include "gameplay/Hitobjects.h"
#include "gameplay/Playercontroller.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneObject.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kShardSeconds = 0.45f;
constexpr float kSparkleEvery = 0.09f;  // seconds between the needle's sparkles
constexpr const char* kSoundKey = "Sound";

// Quadratic ease that starts fast and slows to a stop: 0.5 gives 0.75. Input outside 0..1 is
// clamped.
float EaseOut(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return 1 - (1 - t) * (1 - t);
}
}  // namespace

bool PlayEffectSound(engine::Engine& engine, engine::AudioSource* source, const std::string& clip) {
  if (!source || clip.empty() || engine.GetPrefs().GetInt(kSoundKey, 1) != 1) return false;
  source->PlayOneShot(clip);
  return true;
}

// ------------------------------------------------------------------ GameFeel

Playercontroller* GameFeel::Player() const { return player_.On(player.Get()); }

HaystackManager* GameFeel::Haystack() const { return haystack_.On(haystack.Get()); }

void GameFeel::Sound(const std::string& clip) {
  // Only sounds that really played are recorded, so a muted game leaves the list empty.
  if (PlayEffectSound(GetEngine(), sfxSource.Get(), clip)) sounds_.push_back(clip);
}

void GameFeel::OnFirstFrame() {
  std::vector<Hitobjects*> items;
  GetEngine().FindAll(items, true);
  for (Hitobjects* h : items) {
    if (h->itemType != Hitobjects::ItemType::Breakable) continue;
    engine::SceneObject* broken = h->Object().Child(0);
    if (!broken) continue;
    // Storing the current active state keeps a form that is already showing from bursting on the
    // first frame.
    breakables_.push_back({h->Object().Handle(), broken->Handle(), broken->ActiveSelf()});
  }
}

// The caller must have checked b.broken, which is dereferenced here without a test.
void GameFeel::Burst(Breakable& b) {
  ++breaks_;
  engine::SceneObject* broken = b.broken.Get();
  if (puff) puff->Burst(broken->Position());
  Sound(breakClip);
  // The pieces fly apart from the centre, hop and settle.
  for (engine::SceneObject* piece : broken->Children()) {
    engine::Vec3 start = piece->LocalPosition();
    engine::Vec3 out{start.x, 0, start.z};
    // Directions are flattened to the horizontal; a piece on the centre axis has none, so it goes
    // along +x. A piece at (0.3, 0.2, 0.4) gets (0.6, 0, 0.8), scaled to (0.78, 0, 1.04).
    out = out.Length() > 1e-4f ? out.Normalized() : engine::Vec3{1, 0, 0};
    shards_.push_back({piece->Handle(), start, out * 1.3f, 0});
  }
}

void GameFeel::OnFrame() {
  float dt = GetEngine().DeltaTime();
  // Pick and throw, seen as the held item changing.
  if (Playercontroller* pc = Player()) {
    engine::SceneObject* now = pc->HoldObject();
    if (now != held_.Get()) {
      if (held_ && !now) {
        Sound(throwClip);
        // Must be copied before held_ is overwritten below, or the trail would lose its item.
        thrown_ = held_;
        thrownFor_ = 0;
      }
      if (now) Sound(pickClip);
      held_ = now ? now->Handle() : engine::Ref<engine::SceneObject>();
    }
  }
  if (thrown_ && thrownFor_ < trailSeconds) {
    thrownFor_ += dt;
    if (trail) trail->Emit(thrown_->Position(), {0, 0, 0});
  }

  for (Breakable& b : breakables_) {
    if (!b.item || !b.broken) continue;
    bool now = b.broken->ActiveSelf();
    // Hitobjects activates the broken form on every qualifying contact; only the change from
    // hidden to shown bursts.
    if (now && !b.wasBroken) Burst(b);
    b.wasBroken = now;
  }
  for (Shard& s : shards_) {
    if (!s.piece || s.t >= 1) continue;
    s.t = std::min(1.0f, s.t + dt / kShardSeconds);
    engine::Vec3 p = s.start + s.out * EaseOut(s.t);
    // The hop peaks at 0.8 when t is 0.5, with the piece already three quarters of the way out,
    // and returns to about zero at t = 1.
    p.y += 0.8f * std::sin(kPi * s.t);
    s.piece->SetLocalPosition(p);
  }
  // Erased after the loop, so the frame that reaches t = 1 still writes the final position.
  std::erase_if(shards_, [](const Shard& s) { return !s.piece || s.t >= 1; });

  // The needle: a glint and a chime when it appears, sparkles until it is picked.
  if (HaystackManager* hs = Haystack()) {
    engine::SceneObject* needle = hs->needleObject.Get();
    bool shown = needle && needle->ActiveInHierarchy();
    if (shown && !needleRevealed_) {
      needleRevealed_ = true;
      needleHome_ =
          needle->Parent() ? needle->Parent()->Handle() : engine::Ref<engine::SceneObject>();
      if (glint) glint->Burst(needle->Position() + engine::Vec3{0, 0.1f, 0});
      Sound(glintClip);
    }
    // Picking reparents the needle, so a parent other than the remembered one means it was taken.
    // A needle without a parent matches an empty home.
    bool lying = shown && needle->Parent() == needleHome_.Get();
    if (lying && glint) {
      sparkleClock_ += dt;
      // A long frame catches up: 0.2 s on an empty clock emits two sparkles and carries 0.02 s
      // over.
      while (sparkleClock_ >= kSparkleEvery) {
        sparkleClock_ -= kSparkleEvery;
        engine::Vec3 at = needle->Position();
        // Twelve steps of 30 degrees around the needle; a count of 3 gives a quarter turn.
        float a = static_cast<float>(glint->Emitted() % 12) * (2 * kPi / 12);
        glint->Emit(at + engine::Vec3{0.25f * std::cos(a), 0.05f, 0.25f * std::sin(a)},
                    {0, 0.9f, 0});
      }
    }
  }
}

// ------------------------------------------------------------------ PropCounter

void PropCounter::OnFirstFrame() {
  // OnFrame scales from this stored size, so pulses never compound.
  if (label) baseSize_ = label->fontSize;
}

void PropCounter::OnFrame() {
  HaystackManager* hs = manager_.On(haystack.Get());
  if (!hs || !label) return;
  int left = std::max(0, hs->TotalProps() - hs->PickedProps());
  if (left != shown_) {
    // shown_ starts at -1, so the first number appears without a pulse.
    if (shown_ >= 0) {
      ++pulses_;
      pulseAge_ = 0;
    }
    shown_ = left;
    label->text = prefix + std::to_string(left);
  }
  pulseAge_ += GetEngine().UnscaledDeltaTime();
  // A zero or negative duration counts as finished, which also avoids dividing by zero.
  float t = pulseSeconds > 0 ? pulseAge_ / pulseSeconds : 1;
  label->fontSize = baseSize_ * (1 + (t < 1 ? pulseScale * std::sin(kPi * t) : 0));
}

// ------------------------------------------------------------------ HeldItemView

void HeldItemView::OnFrame() {
  size_t count = Object().ChildCount();
  // Only a rise in the child count restarts the lift; a throw lowers it and does not.
  if (count > children_) liftAge_ = 0;  // a newly picked item
  children_ = count;
  liftAge_ += GetEngine().DeltaTime();
  engine::Camera* cam = view.Get();
  if (!cam) return;
  // The viewport point at `distance` in the camera's space (x right, y up, z forward).
  float halfH = distance * std::tan(cam->fieldOfView * kPi / 360.0f);
  // With a 60 degree field of view, distance 1 and aspect 1.78, halfH is 0.577 and halfW 1.03, so
  // viewportX 0.8 lands at x = 0.62.
  float halfW = halfH * std::max(0.1f, cam->aspect);
  // Halfway through the lift a quarter of liftDrop remains. A liftSeconds of 0 never reaches the
  // division.
  float drop = liftAge_ < liftSeconds ? liftDrop * (1 - EaseOut(liftAge_ / liftSeconds)) : 0;
  Object().SetLocalPosition(
      {(2 * viewportX - 1) * halfW, (2 * viewportY - 1) * halfH - drop, distance});
}

// ------------------------------------------------------------------ LevelCelebration

void LevelCelebration::Play() {
  ++celebrations_;
  engine::Engine& e = GetEngine();
  engine::Prefs& prefs = e.GetPrefs();
  // The needle can be thrown and picked again, calling Play again; the effects repeat but the
  // coins are added once.
  if (!rewarded_) {
    rewarded_ = true;
    prefs.SetInt(kCoinsKey, prefs.GetInt(kCoinsKey, 0) + coinsReward);
    prefs.Save();
  }
  if (engine::Camera* cam = e.MainCamera(); cam && confetti) {
    const engine::SceneObject& c = cam->Object();
    confetti->Burst(c.Position() + c.Forward() * 1.6f + c.Up() * 0.5f);
  }
  PlayEffectSound(e, sfxSource.Get(), clip);
  if (bannerText) bannerText->text = "+" + std::to_string(coinsReward) + " coins";
  if (banner) banner->SetActive(true);
  if (panelCoinsText)
    panelCoinsText->text = "+" + std::to_string(coinsReward) +
                           " coins   Coins: " + std::to_string(prefs.GetInt(kCoinsKey, 0));
  // A repeated Play restarts the delay, leaving one routine in charge of the panel.
  if (pending_) StopRoutine(pending_);
  pending_ = StartRoutine(ShowPanelLater());
}

engine::Routine LevelCelebration::ShowPanelLater() {
  co_await engine::WaitRealSeconds{panelDelay};
  if (banner) banner->SetActive(false);
  if (panel) panel->SetActive(true);
  // Cleared so that a later Play does not try to stop a finished routine.
  pending_ = {};
}
