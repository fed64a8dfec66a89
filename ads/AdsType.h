// Which unit ids an ad network manager uses: the network's built-in test ids or the configured
// live ids. Shared by both network managers and the ads configuration object.
#pragma once

#include <cstdint>

enum class AdsType : int32_t { TestAds = 0, LiveAds = 1 };
