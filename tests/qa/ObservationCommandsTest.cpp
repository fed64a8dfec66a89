// The observation commands' failures: each wrong value or failed check stops the script at its
// line ("script FILE:LINE: ...") with a message that says what was found (the passing paths run in
// tests/qa/fixtures/ObservationCommands.nhs).
#include "tests/app/ProgramFixture.h"

namespace apptest {
namespace {

struct Case {
  const char* line;
  const char* message;  // part of the "script FILE:LINE: ..." error line
};
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ObservationCommandsTest : public ProgramFixture,
                                public ::testing::WithParamInterface<Case> {};

TEST_P(ObservationCommandsTest, FailsAtItsLineSayingWhatItFound) {
  std::string script = Write("s.nhs", std::string("log ready\n") + GetParam().line + "\n");
  size_t from = engine::Console::TotalLines();
  EXPECT_EQ(Run({"--headless", "--data-dir", (dir / "data").string(), "--script", script}), 1);
  std::string found;
  const auto& lines = engine::Console::Lines();
  for (size_t i = from > engine::Console::FirstIndex() ? from - engine::Console::FirstIndex() : 0;
       i < lines.size(); ++i)
    if (lines[i].text.find("s.nhs:") != std::string::npos) found = lines[i].text;
  EXPECT_NE(found.find(GetParam().message), std::string::npos) << found;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ObservationCommandsTest,
    ::testing::Values(
        Case{"expect-level loud ready", "levels: log, warning, error"},
        Case{"expect-level error ready", "expected a error line containing \"ready\""},
        Case{"expect-exact script: read", "expected a console line equal to \"script: read\""},
        Case{"expect-diag no such diagnostic",
             "no diagnostic line containing \"no such diagnostic\""},
        Case{"pref-set Coins int 1.5", "\"1.5\" is not a 32-bit whole number"},
        Case{"pref-set Coins double 1", "types: int, float, text"},
        Case{"pref-set Written text x\nexpect-no-pref Written", "pref \"Written\" exists"},
        Case{"expect-timescale 0.5", "the time scale is 1.000000, expected 0.5"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace apptest
