// Every session-script command, core and group alike, is in the one table with its word counts,
// and a miscounted line of any group fails when the script is parsed, naming its line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qa/CommandTable.h"
#include "qa/Commands.h"
#include "qa/Script.h"

namespace {

// One table row: a script line and the exact message it must give.
struct Line {
  const char* text;
  const char* error;  // empty: the line parses
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Line& line, std::ostream* os) { *os << '"' << line.text << '"'; }

class WordCountTest : public ::testing::TestWithParam<Line> {
 protected:
  // Runs before each row, so registering the same commands repeatedly in one process must do no
  // harm.
  void SetUp() override { qa::RegisterAllCommands(); }
};

TEST_P(WordCountTest, CheckedAtParseTime) {
  qa::Script s;
  std::string error;
  bool ok = qa::ParseScript(std::string("wait 1\n") + GetParam().text + "\n", "t.nhs", s, error);
  if (*GetParam().error == '\0') {
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(s.lines.size(), 2u);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_TRUE(s.lines.empty() || s.lines.size() == 1u);  // nothing after the bad line
  }
}

// Quoted text counts as one word, so expect-within 2 "a b " has two arguments. max-fill banner 1 2
// 3 has four where its usage allows three. Test names use the index because GoogleTest does not
// accept the spaces and dashes of the lines themselves.
INSTANTIATE_TEST_SUITE_P(
    Groups, WordCountTest,
    ::testing::Values(
        Line{"admob-close now", "t.nhs:2: usage: admob-close"},
        Line{"admob-fill", "t.nhs:2: usage: admob-fill FORMAT [LATENCY_SECONDS]"},
        Line{"admob-nofill banner Some long error text", ""},
        Line{"max-fill banner 1 2 3", "t.nhs:2: usage: max-fill FORMAT [LATENCY_SECONDS [ECPM]]"},
        Line{"max-displayfail", ""}, Line{"remote", "t.nhs:2: usage: remote FILE"},
        Line{"remote-fail fetch now", "t.nhs:2: usage: remote-fail [start|signin|fetch]"},
        Line{"remote-fail signin", ""},
        Line{"expect-unit admob banner", "t.nhs:2: usage: expect-unit admob|max UNIT STATE"},
        Line{"expect-analytics 2 ad impression text", ""}, Line{"expect-fullscreen none", ""},
        Line{"ladder", ""}, Line{"expect-ladder", "t.nhs:2: usage: expect-ladder N"},
        Line{"expect-selection mode", "t.nhs:2: usage: expect-selection CATEGORY INDEX|none"},
        Line{"expect-hold a b", "t.nhs:2: usage: expect-hold NAME|none"},
        Line{"firebase-status", "t.nhs:2: usage: firebase-status STATUS"},
        Line{"expect-within 2 \"a b \"", ""}, Line{"ads-age", "t.nhs:2: usage: ads-age SECONDS"},
        Line{"consent grant now", "t.nhs:2: usage: consent grant|deny|reset"},
        Line{"expect-consent granted", ""},
        Line{"expect-level warning", "t.nhs:2: usage: expect-level log|warning|error TEXT"},
        Line{"expect-level error Interstitial failed", ""},
        Line{"expect-exact \"Loading AppOpen : Start \"", ""},
        Line{"pref-set Coins int", "t.nhs:2: usage: pref-set KEY int|float|text VALUE"},
        Line{"expect-no-pref", "t.nhs:2: usage: expect-no-pref KEY"},
        Line{"expect-timescale 1 2", "t.nhs:2: usage: expect-timescale X"},
        Line{"expect-diag a diagnostic text", ""},
        Line{"firebase-hold now", "t.nhs:2: usage: firebase-hold"}, Line{"firebase-release", ""},
        Line{"firebase-event level_start level 1 mode classic", ""},
        Line{"solar-init-code", "t.nhs:2: usage: solar-init-code N"},
        Line{"solar-attribution", "t.nhs:2: usage: solar-attribution CODE [RECORD]"},
        Line{"solar-attribution 0 {\"campaign\": \"spring sale\"}", ""}),
    [](const ::testing::TestParamInfo<Line>& info) { return "Line" + std::to_string(info.index); });

TEST(CommandTableTest, EveryCommandDeclaresItsWordCounts) {
  qa::RegisterAllCommands();
  const auto& all = qa::CommandTable::Instance().All();
  // A sample of names that must be present; without it the loop below would also pass on an empty
  // table.
  for (const char* name :
       {"wait", "expect", "expect-within", "log", "remote", "switch", "ladder", "ads-show",
        "admob-paid", "max-revenue", "firebase-status", "expect-screen", "expect-target"})
    EXPECT_TRUE(all.count(name)) << name;
  for (const auto& [name, command] : all) {
    EXPECT_GE(command.minWords, 0) << name;
    // A negative maxWords is accepted whatever minWords is; otherwise the maximum may not lie
    // below the minimum.
    EXPECT_TRUE(command.maxWords < 0 || command.maxWords >= command.minWords) << name;
    // Exactly one of run and step must be set: both or neither makes the two sides equal and
    // fails.
    EXPECT_NE(static_cast<bool>(command.run), static_cast<bool>(command.step)) << name;
    // rfind with position 0 matches only at the start, so the usage text must begin with the
    // command's own name.
    EXPECT_EQ(command.usage.rfind(name, 0), 0u) << name << ": " << command.usage;
  }
}

}  // namespace
