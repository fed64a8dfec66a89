#include "platform/engine/NumberText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <version>

namespace engine {

#if defined(__cpp_lib_to_chars)

bool ParseFloatText(std::string_view text, float& out, NumberForm form) {
  float value = 0;
  auto fmt = form == NumberForm::Fixed ? std::chars_format::fixed : std::chars_format::general;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, fmt);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

std::string FloatToText(float value, NumberForm form) {
  char buffer[64];
  auto [end, ec] = form == NumberForm::Fixed ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                             std::chars_format::fixed)
                                             : std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string DoubleToText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

#else

bool ParseFloatText(std::string_view text, float& out, NumberForm form) {
  return detail::PortableParseFloatText(text, out, form);
}

std::string DoubleToText(double value) { return detail::PortableDoubleToText(value); }

std::string FloatToText(float value, NumberForm form) {
  return detail::PortableFloatToText(value, form);
}

#endif

namespace detail {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != b[i]) return false;
  return true;
}

// Whether the text has the form from_chars accepts (see the header), so strtof, which also
// takes spaces, '+', hexadecimal and partial texts, sees only what the desktop path accepts.
bool WellFormed(std::string_view t, NumberForm form) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  std::string_view rest = t.substr(i);
  if ((EqualsNoCase(rest, "inf") || EqualsNoCase(rest, "infinity") || EqualsNoCase(rest, "nan")))
    return true;
  size_t digits = 0;
  while (i < t.size() && Digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && Digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (form == NumberForm::General && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < t.size() && Digit(t[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;  // "1e" reads as 1 followed by an unread 'e'
  }
  return i == t.size();
}

template <class T>
T ReadBack(const char* text) {
  if constexpr (sizeof(T) == sizeof(float))
    return std::strtof(text, nullptr);
  else
    return std::strtod(text, nullptr);
}

// The shortest printf text that reads back as `value`: fixed (no exponent), or general, where
// the exponent form is used only when it is shorter than the fixed one.
template <class T>
std::string ShortestText(T value, NumberForm form) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  constexpr int kMaxDigits = sizeof(T) == sizeof(float) ? 9 : 17;
  std::vector<char> buffer(512);
  std::string fixed;
  for (int p = 0; p <= 400; ++p) {
    std::snprintf(buffer.data(), buffer.size(), "%.*f", p, static_cast<double>(value));
    if (ReadBack<T>(buffer.data()) == value) break;
  }
  fixed = buffer.data();
  if (form == NumberForm::Fixed) return fixed;
  for (int p = 1; p <= kMaxDigits; ++p) {
    std::snprintf(buffer.data(), buffer.size(), "%.*e", p - 1, static_cast<double>(value));
    if (ReadBack<T>(buffer.data()) == value) break;
  }
  // "1.5e+20" as the desktop library writes it: mantissa without trailing zeros, a signed
  // exponent of at least two digits.
  std::string general = buffer.data();
  return fixed.size() <= general.size() ? fixed : general;
}

}  // namespace

bool PortableParseFloatText(std::string_view text, float& out, NumberForm form) {
  if (!WellFormed(text, form)) return false;
  std::string copy(text);
  errno = 0;
  char* end = nullptr;
  float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  if (errno == ERANGE && (std::isinf(value) || value == 0)) return false;
  out = value;
  return true;
}

std::string PortableFloatToText(float value, NumberForm form) { return ShortestText(value, form); }

std::string PortableDoubleToText(double value) { return ShortestText(value, NumberForm::General); }

}  // namespace detail

}  // namespace engine
