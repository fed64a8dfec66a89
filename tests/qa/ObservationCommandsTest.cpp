// The observation commands' failures: each wrong value or failed check stops the script at its
// line ("script FILE:LINE: ...") with a message that says what was found (the passing paths of
// the console and service checks run in tests/qa/fixtures/ObservationCommands.nhs; those of the
// object checks below, against a small scene).
#include <initializer_list>
#include <utility>

#include "platform/engine/Audio.h"
#include "qa/Commands.h"
#include "qa/Script.h"
#include "tests/app/ProgramFixture.h"
#include "tests/support/TestWorld.h"

namespace apptest {
namespace {

struct Case {
  const char* line;
  const char* message;  // part of the "script FILE:LINE: ..." error line
};
// Makes GoogleTest name the script line of a failing row.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// ProgramFixture is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ObservationCommandsTest : public ProgramFixture,
                                public ::testing::WithParamInterface<Case> {};

// Runs the whole program for each row and then reads its console. The leading `log ready` gives
// the console rows text that comes close to what they ask for, so they fail on the level or on
// equality and not for want of any output.
TEST_P(ObservationCommandsTest, FailsAtItsLineSayingWhatItFound) {
  std::string script = Write("s.nhs", std::string("log ready\n") + GetParam().line + "\n");
  // The console is shared by the whole process and still holds lines of earlier rows, so the place
  // where this run begins is noted first.
  size_t from = engine::Console::TotalLines();
  EXPECT_EQ(Run({"--headless", "--data-dir", (dir / "data").string(), "--script", script}), 1);
  std::string found;
  const auto& lines = engine::Console::Lines();
  // TotalLines counts from the start of the process, while `lines` begins at the oldest line kept,
  // number FirstIndex. With `from` 120 and FirstIndex 100 the search starts at 20. If lines past
  // `from` have been dropped it starts at 0, because the unsigned subtraction would wrap round to
  // a huge index.
  for (size_t i = from > engine::Console::FirstIndex() ? from - engine::Console::FirstIndex() : 0;
       i < lines.size(); ++i)
    if (lines[i].text.find("s.nhs:") != std::string::npos) found = lines[i].text;
  // With no error line `found` stays empty and the search for the message fails, so a run that
  // stops silently does not pass.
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

// The object observations (fill, audio, sound effects, highlight, renderer, transform, layer)
// against a small scene: each row is one line after the scene is loaded, passing ("") or failing
// at its line with a message that says what was found.
namespace qaobs {
namespace {

// The values are picked so that the table can tell right from nearly right. Music plays, is muted
// and loops, while Effects is the opposite in all three. Crate has its renderer off but its
// outline on. Lid sits 1 above Crate in local terms, so with Crate at height 2 and scale 2 its
// world height is 2 + 2 * 1 = 4.
constexpr const char* kObservedScene = R"({
  "name": "Observed",
  "layers": {"8": "HoldItem"},
  "objects": [
    {"name": "Bar", "components": [{"type": "UIRect"},
                                   {"type": "Image", "filled": true, "fillAmount": 0.5}]},
    {"name": "Music", "components": [{"type": "AudioSource", "clip": "theme", "loop": true,
                                      "mute": true, "playOnCreate": true}]},
    {"name": "Effects", "components": [{"type": "AudioSource"}]},
    {"name": "Crate", "layer": 8, "position": [1, 2, 3], "scale": [2, 2, 2],
     "components": [{"type": "MeshRenderer", "enabled": false}, {"type": "BoxCollider"},
                    {"type": "Outline", "enabled": true}],
     "children": [{"name": "Lid", "position": [0, 1, 0]}]}
  ]
})";

// One line run against the scene. Unlike the messages in the table above, `error` is the full text
// after the position and is compared for equality, so a change of wording breaks its row.
struct Row {
  const char* line;
  const char* error;  // empty: the line passes
};
// Makes GoogleTest name the script line of a failing row.
void PrintTo(const Row& r, std::ostream* os) { *os << '"' << r.line << '"'; }

// Runs `text` as a script against `world`; the error line it printed, empty when it passed.
std::string RunScript(testsupport::TestWorld& world, const std::string& text, int& code) {
  qa::Script script;
  std::string error;
  // The comma sets the exit code and then returns the message. A parse error gives 2, which keeps
  // it apart from the 1 of a command that failed while running.
  if (!qa::ParseScript(text, "t.nhs", script, error)) return code = 2, error;
  // The runner has no clock of its own: when a command needs time to pass, it calls this function
  // to advance the same engine that the commands inspect.
  qa::ScriptRunner runner(world.engine(), script,
                          [&world](double dt) { world.engine().Frame(dt); });
  // A world may be used for several scripts, and an error line left by an earlier one would be
  // returned as this one's.
  world.ClearLog();
  code = runner.Run();
  // The file name is part of the prefix, so console text that merely starts with "script" is not
  // mistaken for an error.
  for (const std::string& line : world.Lines())
    if (line.rfind("script t.nhs:", 0) == 0) return line;
  return "";
}

class ObjectObservations : public ::testing::TestWithParam<Row> {};

TEST_P(ObjectObservations, PassOrFailAtTheirLine) {
  testsupport::TestWorld world;
  std::string error;
  ASSERT_TRUE(world.Load(kObservedScene, &error)) << error;
  int code = 0;
  std::string found = RunScript(world, std::string("log ready\n") + GetParam().line + "\n", code);
  if (*GetParam().error == '\0') {
    EXPECT_EQ(code, 0) << found;
  } else {
    EXPECT_EQ(code, 1);
    EXPECT_EQ(found, std::string("script t.nhs:2: ") + GetParam().error);
  }
}

// Several rows mark a boundary. Against a fill of 0.5, the value 0.504 passes and 0.52 does not,
// so the tolerance lies between 0.004 and 0.02. A position that is off by 0.5 fails at the default
// 0.01 and passes once 0.6 is given. Layers go by name or by a number up to 31, so 32 is refused
// as an unknown name, and Bar, which sets no layer, is on Default.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectObservations,
    ::testing::Values(
        Row{"expect-fill Bar 0.5", ""}, Row{"expect-fill Bar 0.504", ""},
        Row{"expect-fill Bar 0.52", "\"Bar\" is filled to 0.5, expected 0.52"},
        Row{"expect-fill Bar 1.5", "\"1.5\" is not a fill amount 0..1"},
        Row{"expect-fill Nothing 0.5", "no active object named \"Nothing\""},
        Row{"expect-fill Crate 0.5", "\"Crate\" has no image"},
        Row{"expect-audio Music playing", ""}, Row{"expect-audio Music muted", ""},
        Row{"expect-audio Music looping", ""}, Row{"expect-audio Effects stopped", ""},
        Row{"expect-audio Effects unmuted", ""},
        Row{"expect-audio Music stopped", "\"Music\" is playing, muted, looping; expected stopped"},
        Row{"expect-audio Effects looping",
            "\"Effects\" is stopped, unmuted, not looping; expected looping"},
        Row{"expect-audio Music loud", "states: playing, stopped, muted, unmuted, looping"},
        Row{"expect-audio Bar playing", "\"Bar\" has no audio source"},
        Row{"expect-sfx-count 0", ""},
        Row{"expect-sfx-count 1", "0 sound effects were played, expected 1"},
        Row{"expect-sfx-count -1", "\"-1\" is not a count"}, Row{"expect-highlight Crate on", ""},
        Row{"expect-highlight Crate off", "the highlight of \"Crate\" is on"},
        Row{"expect-highlight Crate dim", "expected on or off, not \"dim\""},
        Row{"expect-highlight Bar on", "\"Bar\" has no outline highlight"},
        Row{"expect-renderer Crate off", ""},
        Row{"expect-renderer Crate on", "the renderer of \"Crate\" is off"},
        Row{"expect-renderer Music on", "\"Music\" has no mesh renderer"},
        Row{"expect-transform Crate position 1 2 3", ""},
        Row{"expect-transform Crate scale 2 2 2", ""},
        // A child's world values: its parent's scale and position apply.
        Row{"expect-transform Lid position 1 4 3", ""}, Row{"expect-transform Lid scale 2 2 2", ""},
        Row{"expect-transform Crate position 1 2 3.5 0.6", ""},
        Row{"expect-transform Crate position 1 2 3.5",
            "the position of \"Crate\" is 1 2 3, expected 1 2 3.5 (within 0.01)"},
        Row{"expect-transform Crate rotation 0 0 0", "expected position or scale"},
        Row{"expect-transform Crate position 1 two 3", "\"two\" is not a number"},
        Row{"expect-transform Crate position 1 2 3 -1", "\"-1\" is not a number of 0 or more"},
        Row{"expect-layer Crate HoldItem", ""}, Row{"expect-layer Crate 8", ""},
        Row{"expect-layer Bar Default", ""},
        Row{"expect-layer Crate Default",
            "\"Crate\" is on layer 8 (HoldItem), expected 0 (Default)"},
        Row{"expect-layer Crate Nowhere", "no layer named \"Nowhere\" (and not a number 0..31)"},
        Row{"expect-layer Crate 32", "no layer named \"32\" (and not a number 0..31)"}),
    [](const ::testing::TestParamInfo<Row>& info) { return "Row" + std::to_string(info.index); });

TEST(ObjectObservationsCount, SoundEffectsOfEverySourceAreCounted) {
  testsupport::TestWorld world;
  ASSERT_TRUE(world.Load(kObservedScene));
  // The sounds are played before any script starts, and RunScript clears the log first, so the
  // count has to come from somewhere other than the console or the script's own run.
  world.Find("Effects")->GetComponent<engine::AudioSource>()->PlayOneShot("pick");
  world.Find("Music")->GetComponent<engine::AudioSource>()->PlayOneShot("throw");  // muted
  int code = 0;
  // Both totals are checked together: 2 sounds from every source, the muted one included, but just
  // 1 named "pick".
  std::string found = RunScript(world, "expect-sfx-count 2\nexpect-played pick 1\n", code);
  EXPECT_EQ(code, 0) << found;
  found = RunScript(world, "expect-sfx-count 3\n", code);
  EXPECT_EQ(found, "script t.nhs:1: 2 sound effects were played, expected 3");
}

// No world is loaded: the number of words is checked before any object is looked up, so a script
// with such a line is refused before its first command runs.
TEST(ObjectObservationsCount, WordCountsAreCheckedWhenTheScriptIsParsed) {
  qa::RegisterAllCommands();
  // The type is spelled out because C++ cannot deduce one from nested braces in a range-based for.
  for (auto [line, usage] : std::initializer_list<std::pair<const char*, const char*>>{
           {"expect-fill Bar", "expect-fill NAME VALUE"},
           {"expect-audio Music", "expect-audio NAME playing|stopped|muted|unmuted|looping"},
           {"expect-sfx-count", "expect-sfx-count N"},
           {"expect-highlight Crate on now", "expect-highlight NAME on|off"},
           {"expect-renderer Crate", "expect-renderer NAME on|off"},
           {"expect-transform Crate position 1 2",
            "expect-transform NAME position|scale X Y Z [TOLERANCE]"},
           {"expect-transform Crate position 1 2 3 0.1 more",
            "expect-transform NAME position|scale X Y Z [TOLERANCE]"},
           {"expect-layer Crate", "expect-layer NAME LAYER"}}) {
    qa::Script s;
    std::string error;
    EXPECT_FALSE(qa::ParseScript(std::string("log a\n") + line + "\n", "t.nhs", s, error)) << line;
    EXPECT_EQ(error, std::string("t.nhs:2: usage: ") + usage);
  }
}

}  // namespace
}  // namespace qaobs
