// MainMenuManager: the nine selection categories (select, save, load, confirm).
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/Prefs.h"
#include "shell/MainMenuManager.h"

using M = MainMenuManager;

// The table pairs each category's names with pointers to its members, so the shared steps below
// work on any category through this->*. Entries must stay in the order of the Index enum, because
// Cat uses the position. The casts choose the overloads that take an index.
const std::array<M::SelectionCategory, 9>& M::Categories() {
  static const std::array<SelectionCategory, 9> kCategories = {{
      {"avatar", "SELECTED_AVATAR", "SelectAvatar", "SelectAvatar", &M::avatarButtons,
       &M::highlights, &M::selectedAvatar, static_cast<void (M::*)(int)>(&M::SelectAvatar),
       &M::LoadAvatar},
      {"mode", "SELECTED_MODE", "ModeSelection", "Selectmode", &M::modeButtons, &M::modeHighlights,
       &M::selectedMode, &M::SelectMode, &M::LoadMode},
      {"environment", "SELECTED_ENV", "EnvSelection", "EnvSelection", &M::envButtons,
       &M::envHighlights, &M::selectedEnv, &M::SelectEnvironment, &M::LoadEnvironment},
      {"place", "SELECTED_PLACE", "SelectPlace", "SelectPLace", &M::placeButtons,
       &M::placeHighlights, &M::selectedPlace, &M::SelectPlace, &M::LoadPlace},
      {"character", "SELECTED_CHAR", "Selectchar", "Selectchar", &M::charButtons,
       &M::charHighlights, &M::selectedChar, static_cast<void (M::*)(int)>(&M::Selectchar),
       &M::Loadchar},
      {"skin", "SELECTED_SKIN", "SelectSkin", "SelectSkinBtn", &M::skinButtons, &M::skinHighlights,
       &M::selectedSkin, &M::SelectSkin, &M::LoadSkin},
      {"weapon", "SELECTED_WEAPON", "SelectWeapon", "SelectWeaponBtn", &M::weaponButtons,
       &M::weaponHighlights, &M::selectedWeapon, &M::SelectWeapon, &M::LoadWeapon},
      {"vehicle", "SELECTED_VEHICLE", "SelectVehicle", "SelectVehicleBtn", &M::vehicleButtons,
       &M::vehicleHighlights, &M::selectedVehicle, &M::SelectVehicle, &M::LoadVehicle},
      {"pet", "SELECTED_PET", "SelectPet", "SelectPetBtn", &M::petButtons, &M::petHighlights,
       &M::selectedPet, &M::SelectPet, &M::LoadPet},
  }};
  return kCategories;
}

// The comparison is exact and case-sensitive: "environment" and "SELECTED_ENV" find the same
// entry, "env" finds none. The pointer stays valid because the table is static.
const M::SelectionCategory* M::FindCategory(std::string_view nameOrKey) {
  for (const SelectionCategory& c : Categories())
    if (nameOrKey == c.name || nameOrKey == c.prefsKey) return &c;
  return nullptr;
}

namespace {
// kAvatar is 0 and kPet is 8; a category inserted here but not at the same place in the table
// would make Cat return its neighbour.
enum Index { kAvatar, kMode, kEnv, kPlace, kChar, kSkin, kWeapon, kVehicle, kPet };
const M::SelectionCategory& Cat(Index i) { return M::Categories()[i]; }
}  // namespace

// The highlight list, not the button list, sets the valid range. A wrong index leaves the previous
// choice and its mark unchanged.
void M::SelectIn(const SelectionCategory& c, int index) {
  std::vector<engine::Ref<engine::SceneObject>>& marks = this->*c.highlights;
  if (index < 0 || index >= static_cast<int>(marks.size())) {
    // Only a scene call with a wrong argument gets here; item buttons pass their own index.
    engine::Console::LogError(std::string("Selection ") + c.name + ": no item " +
                              std::to_string(index) + " (" + std::to_string(marks.size()) +
                              " items)");
    return;
  }
  // Held in memory only; the preferences change when SaveIn runs.
  this->*c.selected = index;
  // Clearing all marks first also removes any left active in the scene. With four marks and index
  // 2, all four go off and the third comes on; an empty slot is skipped but its item stays
  // selected.
  for (auto& h : marks)
    if (h) h->SetActive(false);
  if (marks[static_cast<size_t>(index)]) marks[static_cast<size_t>(index)]->SetActive(true);
}

bool M::SaveIn(const SelectionCategory& c) {
  int index = this->*c.selected;
  // -1 means nothing was chosen: an earlier stored value is kept, and false tells SavePet not to
  // start its routine.
  if (index == -1) return false;
  engine::Prefs& prefs = GetEngine().GetPrefs();
  prefs.SetInt(c.prefsKey, index);
  prefs.Save();
  return true;
}

void M::LoadIn(const SelectionCategory& c) {
  const engine::Prefs& prefs = GetEngine().GetPrefs();
  // Without this, a player with no saved choice would get the default -1 and the warning below.
  if (!prefs.HasKey(c.prefsKey)) return;
  int stored = prefs.GetInt(c.prefsKey, -1);
  // Same bound as in SelectIn: with four highlights 0 to 3 are accepted, and a stored 4 is
  // ignored, leaving the selection as it was.
  int count = static_cast<int>((this->*c.highlights).size());
  if (stored < 0 || stored >= count) {
    // The item list changed since the choice was saved: start with nothing chosen and keep the
    // stored value (it changes only when the player confirms a new choice).
    engine::Console::LogWarning(std::string("Saved ") + c.prefsKey + " " + std::to_string(stored) +
                                " is not an item of the " + c.name + " screen (" +
                                std::to_string(count) + " items); ignored");
    return;
  }
  (this->*c.select)(stored);
}

void M::AttachSelectListeners() {
  // Category order of the listeners: place comes before environment here.
  static constexpr Index kOrder[] = {kAvatar, kMode,   kPlace,   kEnv, kChar,
                                     kSkin,   kWeapon, kVehicle, kPet};
  // The listeners hold this handle instead of using `this`, so a click after the manager is
  // destroyed finds null and does nothing.
  engine::Ref<M> self = HandleAs<M>();
  for (Index ci : kOrder) {
    const SelectionCategory& c = Cat(ci);
    std::vector<engine::Ref<engine::Button>>& buttons = this->*c.buttons;
    for (size_t i = 0; i < buttons.size(); ++i) {
      // Skipping an empty slot does not shift the numbers: the button at position 3 still selects
      // item 3.
      if (!buttons[i]) continue;
      int index = static_cast<int>(i);
      auto select = c.select;
      buttons[i]->onClick.AddListener({this, c.name}, [self, select, index] {
        if (M* m = self.Get()) (m->*select)(index);
      });
    }
  }
}

// The save result is ignored, so confirming with nothing chosen still moves on. The loading
// sequence opens the next screen only when it ends.
void M::Confirm(const SelectionCategory& c, const char* nextScreenName) {
  SaveIn(c);
  StartRoutine(LoadingSequence(std::string(nextScreenName), false));
}

void M::StartGame() { OpenScreen("SelectAvatar"); }

void M::SelectAvatar(int index) { SelectIn(Cat(kAvatar), index); }
void M::SaveAvatar() { SaveIn(Cat(kAvatar)); }
void M::LoadAvatar() { LoadIn(Cat(kAvatar)); }
// This confirm and those below up to vehicle name the screen of the following category; the string
// must match a registered screenName, or OpenScreen logs an error after the loading and the old
// screen stays.
void M::SelectAvatar() { Confirm(Cat(kAvatar), "ModeSelection"); }

void M::SelectMode(int index) { SelectIn(Cat(kMode), index); }
void M::SaveMode() { SaveIn(Cat(kMode)); }
void M::LoadMode() { LoadIn(Cat(kMode)); }
void M::Selectmode() { Confirm(Cat(kMode), "EnvSelection"); }

void M::SelectEnvironment(int index) { SelectIn(Cat(kEnv), index); }
void M::SaveEnvironment() { SaveIn(Cat(kEnv)); }
void M::LoadEnvironment() { LoadIn(Cat(kEnv)); }
void M::EnvSelection() { Confirm(Cat(kEnv), "SelectPlace"); }

void M::SelectPlace(int index) { SelectIn(Cat(kPlace), index); }
void M::SavePlace() { SaveIn(Cat(kPlace)); }
void M::LoadPlace() { LoadIn(Cat(kPlace)); }
void M::SelectPLace() { Confirm(Cat(kPlace), "Selectchar"); }

void M::Selectchar(int index) { SelectIn(Cat(kChar), index); }
void M::Savechar() { SaveIn(Cat(kChar)); }
void M::Loadchar() { LoadIn(Cat(kChar)); }
void M::Selectchar() { Confirm(Cat(kChar), "SelectSkin"); }

void M::SelectSkin(int index) { SelectIn(Cat(kSkin), index); }
void M::SaveSkin() { SaveIn(Cat(kSkin)); }
void M::LoadSkin() { LoadIn(Cat(kSkin)); }
void M::SelectSkinBtn() { Confirm(Cat(kSkin), "SelectWeapon"); }

void M::SelectWeapon(int index) { SelectIn(Cat(kWeapon), index); }
void M::SaveWeapon() { SaveIn(Cat(kWeapon)); }
void M::LoadWeapon() { LoadIn(Cat(kWeapon)); }
void M::SelectWeaponBtn() { Confirm(Cat(kWeapon), "SelectVehicle"); }

void M::SelectVehicle(int index) { SelectIn(Cat(kVehicle), index); }
void M::SaveVehicle() { SaveIn(Cat(kVehicle)); }
void M::LoadVehicle() { LoadIn(Cat(kVehicle)); }
void M::SelectVehicleBtn() { Confirm(Cat(kVehicle), "SelectPet"); }

void M::SelectPet(int index) { SelectIn(Cat(kPet), index); }
void M::LoadPet() { LoadIn(Cat(kPet)); }

void M::SavePet() {
  // Unlike the other saves, a stored pet also starts the "Loading" screen's routine.
  if (SaveIn(Cat(kPet))) StartRoutine(LoadingPanel());
}

void M::SelectPetBtn() {
  SavePet();
  // Pet is the last category, so there is no next screen name and true selects the gameplay scene.
  StartRoutine(LoadingSequence(std::nullopt, true));
}
