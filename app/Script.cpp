/*
 * Parses session scripts and plays them against a running engine, one command per line. Parsing
 * checks the form, the command name and the argument count of the whole script before anything
 * runs; the values are checked when a line's turn comes. The runner's commands share a console
 * cursor that moves forward through the log, a flag for queued input that no frame has taken up
 * yet, and a quit flag that ends the script. Checks such as expect first run one frame if input is
 * pending.
 */
#include "app/Script.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/engine/Application.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Commands.h"
#include "platform/engine/Engine.h"
#include "platform/engine/InputLimits.h"
#include "platform/engine/Log.h"
#include "platform/engine/Network.h"
#include "platform/engine/Prefs.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Ui.h"

namespace app {

namespace {

// Splits on blanks; "quoted words" keep their blanks (with \" and \\ escapes).
bool SplitWords(const std::string& s, std::vector<std::string>& out, std::string& error) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string w;
    if (s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char c = s[i++];
        // A backslash takes the next character as it stands, whichever it is. As the very last
        // character it is kept, but the quote is then unclosed and the line is refused.
        if (c == '\\' && i < s.size()) {
          w += s[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          w += c;
        }
      }
      if (!closed) {
        error = "unterminated quote";
        return false;
      }
    } else {
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') w += s[i++];
    }
    // Empty quotes give an empty word, which counts as an argument. A closing quote ends the word
    // even without a blank: "a"b gives a and b. Inside an unquoted word a quote is an ordinary
    // character.
    out.push_back(w);
  }
  return true;
}

// The number has to fill the whole text and be finite: 1.5 passes, 1.5s is refused at the s, and
// 1e400 is refused because strtod turns it into infinity. `v` may be written even when the result
// is false.
bool ParseNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}

bool ParseCount(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and doesn't reset it on success, so a value left by an
  // earlier call would refuse a good number.
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0' && errno != ERANGE && v >= 0;
}

// The longest wait a script may ask for, as the command line's --seconds: a larger number
// would overflow the frame count (`wait 1e300` ran no frames at all).
constexpr double kMaxScriptSeconds = 1e7;

// At the highest rate, 1000 fps, the longest wait comes to 1e10 frames, which needs a 64-bit long.
bool ParseSeconds(const std::string& s, double& v) {
  return ParseNumber(s, v) && v >= 0 && v <= kMaxScriptSeconds;
}

struct CoreCommand {
  // Both bounds count the words after the command, not the command itself.
  int minWords;
  int maxWords;  // -1 = any
  const char* usage;
};

// The commands Exec carries out itself. ParseScript takes the argument bounds and usage texts from
// here, and Exec reads w[0] and w[1] relying on the minimums. A new entry needs a branch in Exec
// as well; without one the line would parse and then fail when it runs.
const std::map<std::string, CoreCommand>& CoreCommands() {
  static const std::map<std::string, CoreCommand> table = {
      {"wait", {1, 1, "wait SECONDS"}},
      {"frames", {1, 1, "frames N"}},
      {"fps", {1, 1, "fps N"}},
      {"click", {1, 1, "click NAME"}},
      {"aim", {1, 1, "aim NAME"}},
      {"timescale", {1, 1, "timescale X"}},
      {"network", {1, 1, "network off|lan|carrier|auto"}},
      {"pause", {0, 0, "pause"}},
      {"resume", {0, 0, "resume"}},
      {"quit", {0, 0, "quit"}},
      {"load", {1, 1, "load SCENE"}},
      {"expect", {1, -1, "expect TEXT"}},
      {"expect-no", {1, -1, "expect-no TEXT"}},
      {"expect-within", {2, -1, "expect-within SECONDS TEXT"}},
      {"expect-active", {1, 1, "expect-active NAME"}},
      {"expect-inactive", {1, 1, "expect-inactive NAME"}},
      {"expect-scene", {1, 1, "expect-scene NAME"}},
      {"expect-text", {2, -1, "expect-text NAME TEXT"}},
      {"expect-pref", {2, 2, "expect-pref KEY VALUE"}},
      {"log", {0, -1, "log TEXT"}},
  };
  return table;
}

}  // namespace

// Commands outside the core table must be registered before this call, because an unknown name is
// refused here. On failure `out` keeps the lines before the bad one, so it is complete only when
// the result is true.
bool ParseScript(const std::string& text, const std::string& file, Script& out,
                 std::string& error) {
  out.file = file;
  out.lines.clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    // getline leaves the carriage return of Windows line ends on the line; it would otherwise
    // become part of the last argument.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    size_t start = raw.find_first_not_of(" \t");
    // Skipped lines have been counted already, so messages give the line's number in the file. A #
    // starts a comment only as the first character after the blanks.
    if (start == std::string::npos || raw[start] == '#') continue;
    std::string body = raw.substr(start);
    size_t sp = body.find_first_of(" \t");
    ScriptLine line;
    line.number = number;
    line.command = body.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : body.substr(sp + 1);
    std::string splitError;
    // Lines whose text is later taken verbatim are split as well, so a word that opens a quote and
    // never closes it is refused in log and expect too.
    if (!SplitWords(rest, line.words, splitError)) {
      error = file + ":" + std::to_string(number) + ": " + splitError;
      return false;
    }
    // Text arguments: quoted -> the unquoted word(s); otherwise the rest of the line verbatim.
    size_t textStart = rest.find_first_not_of(" \t");
    std::string restText = textStart == std::string::npos ? "" : rest.substr(textStart);
    if (line.command == "expect-within" || line.command == "expect-text") {
      // first word is a number or a name; the text follows it
      size_t s2 = restText.find_first_of(" \t");
      // For expect-within 5 Level done, the words are 5, Level and done, while the text becomes
      // Level done.
      std::string tail = s2 == std::string::npos ? "" : restText.substr(s2 + 1);
      size_t t2 = tail.find_first_not_of(" \t");
      restText = t2 == std::string::npos ? "" : tail.substr(t2);
    }
    if (!restText.empty() && restText[0] == '"') {
      std::vector<std::string> w;
      std::string e;
      // Only a text that is one quoted word as a whole loses its quotes; "a b" c splits into two
      // words and stays as written, quotes included.
      if (SplitWords(restText, w, e) && w.size() == 1) restText = w[0];
    }
    line.text = restText;
    auto core = CoreCommands().find(line.command);
    if (core != CoreCommands().end()) {
      int n = static_cast<int>(line.words.size());
      if (n < core->second.minWords || (core->second.maxWords >= 0 && n > core->second.maxWords)) {
        error = file + ":" + std::to_string(number) + ": usage: " + core->second.usage;
        return false;
      }
    } else if (!engine::CommandTable::Instance().Find(line.command)) {
      error = file + ":" + std::to_string(number) + ": unknown command \"" + line.command + "\"";
      return false;
    }
    out.lines.push_back(std::move(line));
  }
  return true;
}

bool LoadScript(const std::string& path, Script& out, std::string& error) {
  std::string text;
  if (!engine::ReadFileCapped(path, kMaxScriptBytes, text, error)) return false;
  return ParseScript(text, path, out, error);
}

ScriptRunner::ScriptRunner(engine::Engine& engine, Script script,
                           std::function<void(double)> frame)
    : engine_(engine), script_(std::move(script)), frame_(std::move(frame)) {
  // The cursor starts at the console's current end, leaving out what was logged so far.
  cursor_ = engine::Console::TotalLines();
  // Commands that name files take relative paths from the script's folder.
  std::string dir = std::filesystem::path(script_.file).parent_path().string();
  engine_.GetSettings().Set("script.dir", dir.empty() ? std::string(".") : dir);
}

// Runs steps of 1/fps_ seconds through the frame function given at construction and stops early
// once a quit was requested. A frame takes up queued input, so the pending flag is cleared here
// and nowhere else.
void ScriptRunner::AdvanceFrames(long frames) {
  for (long i = 0; i < frames && !quit_; ++i) {
    frame_(1.0 / fps_);
    inputPending_ = false;
    if (engine_.App().QuitRequested()) quit_ = true;
  }
}

// Queued input acts only within a frame, so a check straight after a click would see the state
// before it. With nothing pending no frame is run, and a row of checks costs no game time.
void ScriptRunner::FlushInput() {
  if (inputPending_) AdvanceFrames(1);
}

// Searches from the cursor on without moving it. The cursor and `index` count the lines logged in
// total, while Lines() begins at FirstIndex(): with first 100 and the cursor at 130 the search
// starts at lines[30]. If the cursor's line has been dropped meanwhile, it starts at lines[0].
bool ScriptRunner::FindAfterCursor(const std::string& text, size_t& index) const {
  const auto& lines = engine::Console::Lines();
  size_t first = engine::Console::FirstIndex();
  size_t from = cursor_ > first ? cursor_ - first : 0;
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].text.find(text) != std::string::npos) {
      index = first + i;
      return true;
    }
  return false;
}

static engine::SceneObject* FindActive(engine::Engine& e, const std::string& name) {
  return e.FindActiveObject(name);
}

// Carries out one line; false stops the script with `error` as the reason. In the returns below,
// the comma operator assigns the message and then yields false.
bool ScriptRunner::Exec(const ScriptLine& line, std::string& error) {
  const std::string& c = line.command;
  const auto& w = line.words;
  if (c == "wait") {
    double s;
    if (!ParseSeconds(w[0], s)) return error = "wait takes seconds 0..10000000", false;
    // At 60 fps, wait 0.5 is 30 frames; less than half a frame rounds to none.
    AdvanceFrames(std::lround(s * fps_));
  } else if (c == "frames") {
    long n;
    if (!ParseCount(w[0], n)) return error = "frames takes a whole number >= 0", false;
    AdvanceFrames(n);
  } else if (c == "fps") {
    double f;
    if (!ParseNumber(w[0], f) || f < 1 || f > 1000) return error = "fps takes 1..1000", false;
    // Later frames last 1/f seconds, and waits are counted in them: at fps 30, wait 2 is 60
    // frames.
    fps_ = f;
  } else if (c == "click") {
    engine::SceneObject* o = FindActive(engine_, w[0]);
    engine::Button* b = o ? o->GetComponent<engine::Button>() : nullptr;
    if (!b) return error = "no active button named \"" + w[0] + "\"", false;
    // The click runs later, when the button may be gone. The handle is asked again at that point,
    // where a plain pointer could dangle.
    engine::Ref<engine::Button> ref = b->HandleAs<engine::Button>();
    engine_.QueueInput([ref] {
      if (engine::Button* bb = ref.Get()) bb->Click();
    });
    inputPending_ = true;
  } else if (c == "aim") {
    engine::SceneObject* target = FindActive(engine_, w[0]);
    if (!target) return error = "no active object named \"" + w[0] + "\"", false;
    engine::Camera* cam = engine_.MainCamera();
    if (!cam) return error = "no main camera to aim", false;
    engine::Vec3 dir = target->Position() - cam->Object().Position();
    // Two nearly equal positions give no direction to look in. The rotation below is set at once
    // rather than queued, so it leaves no input pending.
    if (dir.Length() < 1e-4f) return error = "the camera is at the centre of \"" + w[0] + "\"", false;
    cam->Object().SetRotation(engine::Quat::LookRotation(dir));
  } else if (c == "timescale") {
    double t;
    if (!ParseNumber(w[0], t) || t < 0 || t > 100) return error = "timescale takes 0..100", false;
    engine_.SetTimeScale(static_cast<float>(t));
  } else if (c == "network") {
    using R = engine::NetworkReachability;
    if (w[0] == "off") engine_.GetNetwork().SetOverride(R::NotReachable);
    else if (w[0] == "lan") engine_.GetNetwork().SetOverride(R::ReachableViaLocalAreaNetwork);
    else if (w[0] == "carrier") engine_.GetNetwork().SetOverride(R::ReachableViaCarrierDataNetwork);
    else if (w[0] == "auto") engine_.GetNetwork().SetOverride(std::nullopt);
    else return error = "usage: network off|lan|carrier|auto", false;
  } else if (c == "pause" || c == "resume") {
    bool paused = c == "pause";
    // The paused state and its broadcast change together when the queue is run. The queued
    // function holds `this`, so the runner has to live until then.
    engine_.QueueInput([this, paused] {
      engine_.App().SetPaused(paused);
      engine_.BroadcastAppPause(paused);
    });
    inputPending_ = true;
  } else if (c == "quit") {
    // Input is played first, because AdvanceFrames runs nothing once quit_ is set.
    FlushInput();
    engine_.App().Quit();
    quit_ = true;
  } else if (c == "load") {
    engine_.Scenes().LoadScene(w[0]);
    // A frame runs at once, so the next command sees the state after it.
    AdvanceFrames(1);
  } else if (c == "expect" || c == "expect-no") {
    FlushInput();
    size_t index = 0;
    // A match for expect moves the cursor just past the line found, so two equal expects need two
    // lines, and expectations must follow the log's order. expect-no searches the same stretch but
    // leaves the cursor alone.
    bool found = FindAfterCursor(line.text, index);
    if (c == "expect") {
      if (!found) return error = "expected a console line containing \"" + line.text + "\"", false;
      cursor_ = index + 1;
    } else if (found) {
      return error = "unexpected console line containing \"" + line.text + "\"", false;
    }
  } else if (c == "expect-within") {
    double s;
    if (!ParseSeconds(w[0], s)) return error = "expect-within takes seconds 0..10000000", false;
    long frames = std::lround(s * fps_);
    size_t index = 0;
    // Looks before each frame and once more after the last: 1 s at 60 fps allows 60 frames and 61
    // looks, and 0 s looks once without running a frame.
    for (long i = 0;; ++i) {
      if (FindAfterCursor(line.text, index)) {
        cursor_ = index + 1;
        break;
      }
      if (i >= frames || quit_)
        return error = "no console line containing \"" + line.text + "\" within " + w[0] + " s", false;
      AdvanceFrames(1);
    }
  } else if (c == "expect-active" || c == "expect-inactive") {
    FlushInput();
    // Only active objects are searched, so expect-inactive also holds for a name that no object
    // has.
    bool active = FindActive(engine_, w[0]) != nullptr;
    if (c == "expect-active" && !active) return error = "\"" + w[0] + "\" is not active", false;
    if (c == "expect-inactive" && active) return error = "\"" + w[0] + "\" is active", false;
  } else if (c == "expect-scene") {
    FlushInput();
    if (engine_.Scenes().ActiveSceneName() != w[0])
      return error = "active scene is \"" + engine_.Scenes().ActiveSceneName() + "\"", false;
  } else if (c == "expect-text") {
    FlushInput();
    engine::SceneObject* o = FindActive(engine_, w[0]);
    engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr;
    if (!t) return error = "no active text label named \"" + w[0] + "\"", false;
    // The whole label must be equal, whereas expect is content with a part of the line.
    if (t->text != line.text) return error = "\"" + w[0] + "\" reads \"" + t->text + "\"", false;
  } else if (c == "expect-pref") {
    FlushInput();
    auto& p = engine_.GetPrefs();
    if (!p.HasKey(w[0])) return error = "no pref \"" + w[0] + "\"", false;
    // Values are compared as text, so an integer pref of 5 matches 5 but not 05. INT32_MIN is the
    // fallback given to GetInt; getting it back moves the lookup on to the string value.
    std::string have = std::to_string(p.GetInt(w[0], INT32_MIN));
    if (p.GetInt(w[0], INT32_MIN) == INT32_MIN) have = p.GetString(w[0], "?");
    if (have != w[1]) return error = "pref \"" + w[0] + "\" is " + have, false;
  } else if (c == "log") {
    // This goes to the console that expect searches, so a script can match its own log lines.
    engine::Console::Log("script: " + line.text);
  } else if (const engine::ScriptCommand* cmd = engine::CommandTable::Instance().Find(c)) {
    FlushInput();
    if (!cmd->run(engine_, w, error)) {
      // A command that fails without a message of its own is reported with its usage text.
      if (error.empty()) error = "usage: " + cmd->usage;
      return false;
    }
  } else {
    return error = "unknown command \"" + c + "\"", false;
  }
  return true;
}

// Returns 1 at the first line that fails and 0 otherwise, also when a quit ends the script early.
int ScriptRunner::Run() {
  for (const ScriptLine& line : script_.lines) {
    if (quit_) break;
    std::string error;
    if (!Exec(line, error)) {
      std::string msg = "script " + script_.file + ":" + std::to_string(line.number) + ": " + error;
      engine::Console::LogError(msg);
      std::fprintf(stderr, "%s\n", msg.c_str());
      return 1;
    }
  }
  // Lets a click, pause or resume on the last line take effect; after a quit it runs no frame.
  FlushInput();
  return 0;
}

}  // namespace app
