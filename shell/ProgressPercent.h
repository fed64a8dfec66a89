// Percentage text of a progress bar, shared by the start-up loading screen and the menu's
// loading panel: p x 100 as a 32-bit float, widened to a double and rounded to the nearest
// integer with exact halves going to the even neighbour (12.5 -> 12, 13.5 -> 14), then "%".
#pragma once

#include <cmath>
#include <string>

namespace shell {

// `progress` is 0..1; values outside are not clamped here (callers clamp first).
inline int ProgressPercent(float progress) {
  float scaled = progress * 100.0f;
  double wide = static_cast<double>(scaled);
  // Round half to even, whatever the current floating-point rounding mode.
  double down = std::floor(wide);
  double diff = wide - down;
  double rounded = down;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(down, 2.0) != 0.0)) rounded = down + 1.0;
  return static_cast<int>(rounded);
}

inline std::string ProgressPercentText(float progress) {
  return std::to_string(ProgressPercent(progress)) + "%";
}

}  // namespace shell
