// The names of the remote switches and values that steer every ad decision. A member's name is
// also its key in the remote configuration and in the preferences store, so the spelling
// (case included) must never change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

enum class AD_Placeholders : int32_t {
  canShowBanner = 0,
  useAdomobBanner = 1,
  canShowAppOpen = 2,
  useAdmobAppOpen = 3,
  canShowInterstitial = 4,
  useMenuInterstitial = 5,
  useGameplayInterstitial = 6,
  canShowRewarded = 7,
  canShowRewardedInterstitial = 8,
  canShowAdoptiveBanner = 9,
  useAdmobAdaptive = 10,
  HideAllAds = 11,
  interstitialCapTime = 12,
  canShowAppOpenOnResume = 13,
  useNoInternetPanel = 14,
  canShowAppOpenOnResumeafterinterstitial = 15,
  ads_disable_version = 16,
  hideAllAdsInNewVersion = 17,
  canShowAdmobAppOpenOnResumeafterinterstitial = 18,
};

// Member names in value order (index = value).
inline constexpr std::array<const char*, 19> kAD_PlaceholdersNames = {
    "canShowBanner",
    "useAdomobBanner",
    "canShowAppOpen",
    "useAdmobAppOpen",
    "canShowInterstitial",
    "useMenuInterstitial",
    "useGameplayInterstitial",
    "canShowRewarded",
    "canShowRewardedInterstitial",
    "canShowAdoptiveBanner",
    "useAdmobAdaptive",
    "HideAllAds",
    "interstitialCapTime",
    "canShowAppOpenOnResume",
    "useNoInternetPanel",
    "canShowAppOpenOnResumeafterinterstitial",
    "ads_disable_version",
    "hideAllAdsInNewVersion",
    "canShowAdmobAppOpenOnResumeafterinterstitial",
};

// The member name ("" for a value outside 0..18).
inline const char* AD_PlaceholdersName(AD_Placeholders p) {
  auto i = static_cast<int32_t>(p);
  return i >= 0 && i < static_cast<int32_t>(kAD_PlaceholdersNames.size()) ? kAD_PlaceholdersNames[i]
                                                                          : "";
}

// The member with this exact name (case-sensitive), if any.
inline std::optional<AD_Placeholders> AD_PlaceholdersFromName(std::string_view name) {
  for (size_t i = 0; i < kAD_PlaceholdersNames.size(); ++i)
    if (name == kAD_PlaceholdersNames[i]) return static_cast<AD_Placeholders>(i);
  return std::nullopt;
}
