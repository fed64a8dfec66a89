// The ad consent question: a panel with Accept and Reject and a link to the privacy policy.
// With the consent gate on (ads/AdsConsent.h) it opens by itself on the first frame while the
// player has not answered, and the settings screen opens it again to change the answer; with
// the gate off it never opens by itself. Its buttons are bound to Accept, Reject and
// OpenPrivacyPolicy in the scene. The game goes on underneath: nothing else waits for it.
// Hooks: OnCreate (registers Instance), OnFirstFrame, OnDestroy.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Ui.h"

class ConsentPanel : public engine::Component {
 public:
  engine::Ref<engine::SceneObject> panel;  // the panel shown and hidden (default: this object)
  engine::Ref<engine::Text> stateText;     // optional: the current answer in words
  std::string grantedText = "Personalised ads: allowed";
  std::string deniedText = "Personalised ads: not allowed";
  std::string unknownText = "Personalised ads: not answered yet";

  static engine::Ref<ConsentPanel> Instance;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  void Open();
  void Close();
  bool IsOpen() const;
  void Accept();             // consent granted, panel closed
  void Reject();             // consent denied (non-personalised ads), panel closed
  void OpenPrivacyPolicy();  // the privacy policy through the application's URL opener
  void RefreshText();

  static void Reflect(ConsentPanel& self, engine::FieldVisitor& v);
  static void Methods(engine::MethodTable<ConsentPanel>& m);

 private:
  engine::SceneObject* Panel();
  int changedConnection_ = 0;
};
