// Text to floating-point number and back, in one place. Where the standard library has the
// floating-point std::from_chars / std::to_chars (the desktop build) they are used as they are;
// where it has not (the browser toolchain's libc++), a portable path gives the same results for
// the texts the game reads and writes: strtof under the C locale after a check of the whole
// text's form, and the shortest printf precision that reads back as the same float.
#pragma once

#include <string>
#include <string_view>

namespace engine {

enum class NumberForm { General, Fixed };

// Reads the whole of `text` as a float: an optional '-', digits with an optional '.', and (in
// General form only) an optional exponent; also "inf", "infinity" and "nan". No leading '+'
// or space. False, with `out` unchanged, for anything else or a value out of range.
bool ParseFloatText(std::string_view text, float& out, NumberForm form = NumberForm::General);

// The shortest text that reads back as `value`. Fixed never writes an exponent ("100000",
// "1.2", "2"); General may, where that is shorter.
std::string FloatToText(float value, NumberForm form = NumberForm::General);
// The shortest text that reads back as `value` (General form).
std::string DoubleToText(double value);

namespace detail {
// The portable path on its own, whatever the library has (the desktop tests compare the two).
bool PortableParseFloatText(std::string_view text, float& out, NumberForm form);
std::string PortableFloatToText(float value, NumberForm form);
std::string PortableDoubleToText(double value);
}  // namespace detail

}  // namespace engine
