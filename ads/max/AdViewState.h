// Load/show state of one MAX ad unit (banner, MREC, interstitial, rewarded video, app-open).
#pragma once

#include <cstdint>

enum class AdViewState : int32_t { Idle = 0, IsLoading = 1, IsLoaded = 2, IsShowing = 3 };

// The member name: "Idle", "IsLoading", "IsLoaded", "IsShowing" ("" for any other value).
inline const char* AdViewStateName(AdViewState state) {
  switch (state) {
    case AdViewState::Idle:
      return "Idle";
    case AdViewState::IsLoading:
      return "IsLoading";
    case AdViewState::IsLoaded:
      return "IsLoaded";
    case AdViewState::IsShowing:
      return "IsShowing";
  }
  return "";
}
