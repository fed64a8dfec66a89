/*
 * Computes ad rectangles and the outcome of closing an ad purely from the arguments, keeping no
 * state. Rectangles run left, top, right, bottom, with y growing downwards. CloseActionFor decides
 * on the seconds AdSecondsLeft returns, so both follow one duration rule.
 */
#include "platform/render/AdOverlay.h"

#include <algorithm>
#include <cctype>

namespace render {

namespace {
std::string Lower(std::string s) {
  // A negative char passed to tolower is undefined behaviour, hence the unsigned cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
bool Has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
}  // namespace

ScreenRect BannerRect(const services::StageBanner& banner, float width, float height, float scale) {
  float w = static_cast<float>(banner.width) * scale;
  float h = static_cast<float>(banner.height) * scale;
  std::string p = Lower(banner.position);
  // Each axis starts centred and moves only on a match: "bottom_center" at 320x50, scale 1, in a
  // 1000x600 window gives x 340, y 550.
  float x = (width - w) / 2;
  if (Has(p, "left"))
    x = 0;
  else if (Has(p, "right"))
    x = width - w;
  float y = (height - h) / 2;
  if (Has(p, "top"))
    y = 0;
  else if (Has(p, "bottom"))
    y = height - h;
  return {x, y, x + w, y + h};
}

FullScreenAdLayout LayoutFullScreenAd(float width, float height, float scale) {
  FullScreenAdLayout l;
  float margin = 40 * scale;
  l.panel = {margin, margin, width - margin, height - margin};
  float size = std::max(56 * scale, kAdCloseMinMm * kPhonePointsPerMm);
  l.closeButton = {width - size - 12 * scale, 12 * scale, width - 12 * scale, 12 * scale + size};
  return l;
}

std::string NetworkDisplayName(const std::string& network) {
  std::string n = Lower(network);
  if (n == "admob") return "AdMob";
  if (n == "max") return "AppLovin MAX";
  return network;
}

double AdSecondsLeft(const services::StageFullScreen& ad, double shownFor) {
  // A zero or negative duration falls back to the default: 3 seconds shown leaves 2.
  double need = ad.durationSeconds > 0 ? ad.durationSeconds : kDefaultRewardSeconds;
  return std::max(0.0, need - shownFor);
}

AdCloseAction CloseActionFor(const services::StageFullScreen& ad, double shownFor) {
  // An ad whose reward is already granted just closes.
  if (ad.rewarded && !ad.rewardGranted && AdSecondsLeft(ad, shownFor) <= 0)
    return AdCloseAction::EarnRewardAndClose;
  return AdCloseAction::Close;
}

}  // namespace render
