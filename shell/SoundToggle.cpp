/*
 * Flips one stored setting and passes the change on. The new value is written before SoundManager
 * is told, because UpdateAudioSettings() takes no value and re-reads the preferences.
 */
#include "shell/SoundToggle.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Prefs.h"
#include "shell/SoundManager.h"

bool SoundToggle::IsOn() const { return GetEngine().GetPrefs().GetInt(key, 1) == 1; }

void SoundToggle::Toggle() {
  engine::Prefs& prefs = GetEngine().GetPrefs();
  prefs.SetInt(key, IsOn() ? 0 : 1);
  prefs.Save();
  if (SoundManager::Instance) SoundManager::Instance->UpdateAudioSettings();
  RefreshLabel();
}

void SoundToggle::RefreshLabel() {
  bool on = IsOn();
  if (label) label->text = caption + ": " + (on ? onText : offText);
  if (button) button->color = on ? onColor : offColor;
}
