/*
 * Checks a browser session script and brings it, with the files it names, into a local folder
 * before the run starts. PrepareBrowserScript leads: it checks and fetches the script, parses its
 * commands and its "# args:" line, turns down what the browser build does not offer, and only then
 * fetches the named files. The path and option checks return false with a bare reason, which
 * PrepareBrowserScript prefixes with the script's path or line. Nothing is kept between calls.
 */
#include "app/WebScript.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/engine/InputLimits.h"

namespace app {

namespace {

// Accepts ASCII letters, digits, '.', '_' and '-' only. With "", "." and ".." refused as well, a
// path built from such parts cannot climb out of its folder or hold a doubled slash.
bool PlainPart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The dot is refused so that a file name with another ending, such as "level.txt", is not taken
// for a scene name.
bool PlainSceneName(const std::string& name) {
  return PlainPart(name) && name.find('.') == std::string::npos;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool CheckServedPath(const std::string& path, const std::string& suffix, std::string& error) {
  const std::string folder = std::string(kServedScriptFolder) + "/";
  // The comma operator stores the message and then yields false as the returned value; the other
  // error returns work the same way.
  if (path.empty()) return error = "no path given", false;
  if (path[0] == '/' || path.find(':') != std::string::npos)
    return error = "\"" + path + "\" is not a path beside the page (an absolute path or a URL)",
           false;
  std::istringstream parts(path);
  std::string part;
  // getline gives no empty last part for a trailing slash, so "a/b/" passes this loop and is
  // caught by the back() test after it.
  while (std::getline(parts, part, '/'))
    if (!PlainPart(part))
      return error = "\"" + path + "\" has a part that is not a plain name (\"" + part + "\")",
             false;
  if (path.back() == '/' || path.rfind(folder, 0) != 0)
    return error = "\"" + path + "\" is not in the served script folder \"" + folder + "\"", false;
  // The length is compared first so that the subtraction cannot wrap, and so that the folder
  // prefix and the suffix cannot share characters.
  if (path.size() < folder.size() + suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return error = "\"" + path + "\" does not end in \"" + suffix + "\"", false;
  return true;
}

// Fields are filled as words are read, so `args` may be partly set when this returns false. Text
// without an "# args:" line succeeds and leaves `args` as it was; a repeated option keeps its last
// value.
bool ParseBrowserScriptArgs(const std::string& text, BrowserScriptArgs& args, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("# args: ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    std::string w;
    while (words >> w) {
      if (w == "--offline") {
        args.offline = true;
      } else if (w == "--headless") {
        // The browser always draws; the script's frames still advance by its frame time.
      } else if (w == "--scene" || w == "--settings" || w == "--seed") {
        std::string value;
        if (!(words >> value)) return error = "# args: " + w + " needs a value", false;
        if (w == "--scene") {
          args.scene = value;
        } else if (w == "--settings") {
          args.settings = value;
        } else {
          char* end = nullptr;
          const unsigned long long seed = std::strtoull(value.c_str(), &end, 10);
          // strtoull accepts a minus sign and wraps the value, so the sign is refused by hand; the
          // test on `end` refuses trailing characters, as in "12x".
          if (value.empty() || value[0] == '-' || !end || *end != '\0')
            return error = "# args: --seed " + value + " is not a number", false;
          args.seed = seed;
        }
      } else {
        return error = "# args: " + w + " is not available in the browser build", false;
      }
    }
    return true;  // the first "# args:" line only, as the end-to-end runner reads it
  }
  return true;
}

// An empty result means the command may run in the browser.
std::string BrowserUnavailableReason(const std::string& command) {
  if (command == "focus")
    return "the page going hidden pauses the game in the browser, not the focus (use pause and "
           "resume)";
  if (command == "screenshot")
    return "the page's pictures are taken by the test driver in the browser build";
  return {};
}

bool PrepareBrowserScript(const std::string& path, const std::string& localRoot,
                          const FetchServedFile& fetch, qa::Script& script, BrowserScriptArgs& args,
                          std::string& error) {
  script = {};
  args = {};
  std::string why;
  if (!CheckServedPath(path, ".nhs", why)) return error = "script " + why, false;
  // The fetch must store the file under localRoot at its served path, because the next step reads
  // it from there.
  if (!fetch(path)) return error = "script " + path + ": cannot be fetched", false;
  std::string text;
  if (!engine::ReadFileCapped(localRoot + "/" + path, qa::kMaxScriptBytes, text, why))
    return error = "script " + path + ": " + why, false;
  // Messages and the script's folder read as the served path (the run starts in localRoot).
  if (!qa::ParseScript(text, path, script, why)) return error = "script " + why, false;
  if (!ParseBrowserScriptArgs(text, args, why)) return error = "script " + path + ": " + why, false;

  // Names are gathered first and fetched after the last check, so a refused script costs one
  // fetch.
  std::vector<std::string> files;
  for (const qa::ScriptLine& line : script.lines) {
    const std::string at = "script " + path + ":" + std::to_string(line.number) + ": ";
    const std::string reason = BrowserUnavailableReason(line.command);
    if (!reason.empty())
      return error = at + line.command + " is not available in the browser build: " + reason, false;
    // Files a command reads from the script's folder: `remote` payloads, `load` scene files.
    const bool namesFile =
        line.words.size() == 1 &&
        (line.command == "remote" || (line.command == "load" && line.words[0].ends_with(".json")));
    if (namesFile) {
      const std::string& file = line.words[0];
      const std::string dir = Parent(path);
      // For the script "tests/web/a.nhs", the name "b.json" becomes "tests/web/b.json".
      const std::string served = dir.empty() ? file : dir + "/" + file;
      if (file.empty() || file[0] == '/' || !CheckServedPath(served, ".json", why))
        return error = at + line.command + " " + file +
                       ": in the browser a file a script names is a .json file in the script's "
                       "folder or below it (" +
                       why + ")",
               false;
      files.push_back(served);
    }
  }
  for (const std::string* file : {&args.scene, &args.settings}) {
    if (file->empty()) continue;
    const bool isFile = file->size() > 5 && file->compare(file->size() - 5, 5, ".json") == 0;
    // Comparing addresses tells which option is at hand: a scene may be a plain name, which needs
    // no fetch, while settings must be a file.
    if (file == &args.scene && !isFile) {
      if (!PlainSceneName(*file))
        return error = "script " + path + ": # args: --scene " + *file +
                       " is neither a scene name nor a served .json file",
               false;
      continue;
    }
    // Unlike the names in commands, these paths are not joined to the script's folder; they must
    // already start with the served folder.
    if (!CheckServedPath(*file, ".json", why))
      return error = "script " + path + ": # args: " + why, false;
    files.push_back(*file);
  }
  for (const std::string& file : files)
    if (!fetch(file)) return error = "script " + path + ": " + file + " cannot be fetched", false;
  return true;
}

}  // namespace app
