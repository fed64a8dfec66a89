/*
 * Asks the player for ad consent and hands the answer to AdsConsent, which holds the state. The
 * first frame opens the panel if an answer is still needed, and accepting or rejecting records the
 * answer before closing. The state text follows changes made elsewhere through a subscription that
 * lasts from creation to destruction.
 */
#include "shell/ConsentPanel.h"

#include "ads/AdsConsent.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

engine::Ref<ConsentPanel> ConsentPanel::Instance;

void ConsentPanel::OnCreate() {
  // A duplicate returns before it subscribes or takes Instance, so the first panel keeps both.
  if (Instance && Instance.Get() != this) {
    GetEngine().Destroy(this);  // one question at a time
    return;
  }
  Instance = HandleAs<ConsentPanel>();
  engine::Ref<ConsentPanel> self = Instance;
  // The handler holds a handle instead of this, so a call after the panel is gone finds nothing
  // and does nothing.
  changedConnection_ = AdsConsent::Changed().Connect([self](ConsentState) {
    if (ConsentPanel* p = self.Get()) p->RefreshText();
  });
}

void ConsentPanel::OnFirstFrame() {
  RefreshText();
  if (AdsConsent::NeedsAnswer(GetEngine()))
    Open();
  else if (engine::SceneObject* p = Panel(); p && p != &Object())
    p->SetActive(false);
}

void ConsentPanel::OnDestroy() {
  if (changedConnection_) AdsConsent::Changed().Disconnect(changedConnection_);
  changedConnection_ = 0;
  // Only the registered panel clears Instance; a duplicate being destroyed must leave the first
  // one in place.
  if (Instance.Get() == this) Instance.Reset();
}

engine::SceneObject* ConsentPanel::Panel() { return panel ? panel.Get() : &Object(); }

void ConsentPanel::Open() {
  RefreshText();
  if (engine::SceneObject* p = Panel()) p->SetActive(true);
  engine::Console::Log("Consent panel shown");
}

void ConsentPanel::Close() {
  if (engine::SceneObject* p = Panel()) p->SetActive(false);
}

bool ConsentPanel::IsOpen() const {
  // Repeats the fallback of Panel(), which is not const. An inactive parent makes this false even
  // after Open.
  const engine::SceneObject* p = panel ? panel.Get() : &Object();
  return p && p->ActiveInHierarchy();
}

void ConsentPanel::Accept() {
  AdsConsent::Answer(GetEngine(), true);
  Close();
}

void ConsentPanel::Reject() {
  AdsConsent::Answer(GetEngine(), false);
  Close();
}

void ConsentPanel::OpenPrivacyPolicy() {
  std::string url = AdsConsent::PrivacyPolicyUrl(GetEngine());
  // An address that fails this test is logged and not passed to OpenURL.
  if (!engine::Application::IsWebUrl(url)) {
    engine::Console::LogWarning("the privacy policy is not an http(s) address: \"" + url + "\"");
    return;
  }
  GetEngine().App().OpenURL(url);
}

void ConsentPanel::RefreshText() {
  // The text field is optional; without it the panel still works.
  if (!stateText) return;
  switch (AdsConsent::State(GetEngine())) {
    case ConsentState::Granted:
      stateText->text = grantedText;
      break;
    case ConsentState::Denied:
      stateText->text = deniedText;
      break;
    case ConsentState::Unknown:
      stateText->text = unknownText;
      break;
  }
}

void ConsentPanel::Reflect(ConsentPanel& self, engine::FieldVisitor& v) {
  v.Value("panel", self.panel);
  v.Value("stateText", self.stateText);
  v.Value("grantedText", self.grantedText);
  v.Value("deniedText", self.deniedText);
  v.Value("unknownText", self.unknownText);
}

void ConsentPanel::Methods(engine::MethodTable<ConsentPanel>& m) {
  m.Add("Open", &ConsentPanel::Open);
  m.Add("Close", &ConsentPanel::Close);
  m.Add("Accept", &ConsentPanel::Accept);
  m.Add("Reject", &ConsentPanel::Reject);
  m.Add("OpenPrivacyPolicy", &ConsentPanel::OpenPrivacyPolicy);
}
