// A settings control for one of the sound keys ("Sound" or "Music"): each Toggle() flips the
// stored value between 1 (on) and 0 (off), saves the preferences store, and asks the live
// SoundManager to apply it at once. Keeps an optional label in step ("Sound: On") and an
// optional button's colour (green while on, grey while off), so the state reads at a glance.
// Hooks: OnFirstFrame (label). Bound to a settings button's click in the menu scene.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Ui.h"

class SoundToggle : public engine::Component {
 public:
  std::string key = "Sound";        // the preferences key: "Sound" or "Music"
  engine::Ref<engine::Text> label;  // optional; shows caption + on/off text
  std::string caption = "Sound";    // label text before the state
  std::string onText = "On";
  std::string offText = "Off";
  engine::Ref<engine::Button> button;  // optional; coloured by the state
  engine::Color onColor{0.118f, 0.478f, 0.235f, 1};
  engine::Color offColor{0.353f, 0.373f, 0.42f, 1};

  void OnFirstFrame() override { RefreshLabel(); }

  void Toggle();
  bool IsOn() const;  // the stored value reads 1 (absent reads 1)
  void RefreshLabel();

  static void Reflect(SoundToggle& self, engine::FieldVisitor& v) {
    v.Value("key", self.key);
    v.Value("label", self.label);
    v.Value("caption", self.caption);
    v.Value("onText", self.onText);
    v.Value("offText", self.offText);
    v.Value("button", self.button);
    v.Value("onColor", self.onColor);
    v.Value("offColor", self.offColor);
  }
  static void Methods(engine::MethodTable<SoundToggle>& m) {
    m.Add("Toggle", &SoundToggle::Toggle);
    m.Add("RefreshLabel", &SoundToggle::RefreshLabel);
  }
};
