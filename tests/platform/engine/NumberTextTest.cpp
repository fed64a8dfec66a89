// Number text: the desktop path (std::from_chars / std::to_chars) and the portable path the
// browser build uses must agree on every text the game reads and writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/engine/NumberText.h"

using engine::DoubleToText;
using engine::FloatToText;
using engine::NumberForm;
using engine::ParseFloatText;
using engine::detail::PortableDoubleToText;
using engine::detail::PortableFloatToText;
using engine::detail::PortableParseFloatText;

namespace {

// Runs number texts through two implementations, the desktop one and the portable one, and
// requires the same outcome from both. Parsing is checked against a table that gives each text,
// the form it is read in and whether it must be accepted. Writing is checked by comparing the two
// texts and then reading the portable one back to the exact starting value.
struct ParseCase {
  const char* text;
  NumberForm form;
  bool ok;
};

// The whole text has to be a number, so "12 " and "1.2-beta" fail although they begin with one.
// The form decides about exponents: "1e3" is refused as Fixed and accepted as General. "1e99" is
// well formed but too large for a float, so it is refused as well.
const ParseCase kParseCases[] = {
    {"1.2", NumberForm::Fixed, true},       {"3", NumberForm::Fixed, true},
    {"0.25", NumberForm::Fixed, true},      {"-0.5", NumberForm::Fixed, true},
    {"1.", NumberForm::Fixed, true},        {".5", NumberForm::Fixed, true},
    {"1e3", NumberForm::Fixed, false},      {"", NumberForm::Fixed, false},
    {" 1.2", NumberForm::Fixed, false},     {"+1", NumberForm::Fixed, false},
    {"1.2-beta", NumberForm::Fixed, false}, {"1.0.3", NumberForm::Fixed, false},
    {"0x10", NumberForm::General, false},   {"1e3", NumberForm::General, true},
    {"2.5E-2", NumberForm::General, true},  {"-7", NumberForm::General, true},
    {"1e", NumberForm::General, false},     {"1e+", NumberForm::General, false},
    {"inf", NumberForm::General, true},     {"-inf", NumberForm::General, true},
    {"nan", NumberForm::General, true},     {"inf", NumberForm::Fixed, true},
    {"1e99", NumberForm::General, false},   {"abc", NumberForm::General, false},
    {"12 ", NumberForm::General, false},    {"-", NumberForm::General, false},
    {".", NumberForm::General, false},      {"0.000001", NumberForm::General, true},
};

TEST(NumberTextTest, BothPathsAcceptAndRejectTheSameTexts) {
  for (const auto& c : kParseCases) {
    // No text in the table parses to -123, so finding it afterwards proves that the parser wrote
    // nothing.
    float desktop = -123, portable = -123;
    bool d = ParseFloatText(c.text, desktop, c.form);
    bool p = PortableParseFloatText(c.text, portable, c.form);
    EXPECT_EQ(d, c.ok) << "\"" << c.text << "\"";
    EXPECT_EQ(p, c.ok) << "\"" << c.text << "\"";
    if (d && p) {
      // NaN never compares equal to itself, so it needs a check of its own.
      if (std::isnan(desktop))
        EXPECT_TRUE(std::isnan(portable)) << c.text;
      else
        EXPECT_EQ(desktop, portable) << c.text;
    } else {
      EXPECT_EQ(portable, -123) << "a rejected text leaves the value alone: " << c.text;
    }
  }
}

TEST(NumberTextTest, ShortestTextsMatchAndReadBack) {
  // The list includes the edges of the type: the smallest denormal, a value near the maximum, and
  // negative zero. As -0.0 == 0.0, only the text comparison can notice a lost sign.
  const float values[] = {
      1.2f,       2.0f,  100000.f, 0.1f,    0.25f,
      -3.75f,     1e-5f, 123.456f, 1e20f,   1e-30f,
      7.0f,       0.0f,  -0.0f,    3.4e38f, std::numeric_limits<float>::denorm_min(),
      16777216.f, 0.3f};
  for (float v : values) {
    for (NumberForm form : {NumberForm::Fixed, NumberForm::General}) {
      std::string desktop = FloatToText(v, form), portable = PortableFloatToText(v, form);
      EXPECT_EQ(portable, desktop) << v;
      float back = -1;
      // The desktop parser reads the portable text in the same form, so an exponent in a Fixed
      // text would already fail here.
      ASSERT_TRUE(ParseFloatText(portable, back, form)) << portable;
      EXPECT_EQ(back, v) << portable;
      if (form == NumberForm::Fixed) {
        EXPECT_EQ(portable.find('e'), std::string::npos) << portable;
      }
    }
  }
  // Agreement alone would not notice both paths being wrong in the same way; these literals pin
  // the expected text.
  EXPECT_EQ(FloatToText(1.2f, NumberForm::Fixed), "1.2");
  EXPECT_EQ(FloatToText(100000.f, NumberForm::Fixed), "100000");
  EXPECT_EQ(PortableFloatToText(2.f, NumberForm::Fixed), "2");
}

TEST(NumberTextTest, DoublesMatchTheDesktopShortestForm) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; the literal itself rounds to
  // 9007199254740992, and that is the value written and read back.
  const double values[] = {0.1,
                           1.5,
                           2.0,
                           1e21,
                           1e-7,
                           123456789.125,
                           0.30000000000000004,
                           -42.0,
                           1e300,
                           5e-324,
                           9007199254740993.0,
                           0.0};
  for (double v : values) {
    std::string portable = PortableDoubleToText(v);
    EXPECT_EQ(portable, DoubleToText(v)) << v;
    EXPECT_EQ(std::strtod(portable.c_str(), nullptr), v) << portable;
  }
}

}  // namespace
