// Session scripts in the browser build. The page's `script=PATH` names a script in the served
// script folder (`tests/` beside the page: the project's session scripts and the fixtures they
// name, at the same paths as in the project). The script and every file it names (its
// "# args:" scene and settings files, its `remote` payloads) are fetched to the same relative
// paths of the page's in-memory files; commands and arguments a browser cannot honour are
// refused before anything runs. Portable (no browser call): the fetch is handed in, so the
// desktop tests check the rules; the page side is app/WebScriptPage.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qa/Script.h"

namespace app {

// The folder beside the page that holds the scripts and the files they name.
inline constexpr const char* kServedScriptFolder = "tests";

// True when `path` names a file inside the served script folder: relative, '/'-separated
// parts of letters, digits, '.', '_' and '-' (none of them "." or ".."), starting with
// kServedScriptFolder and ending in `suffix`. False with a reason otherwise (an absolute path,
// a URL, a ".." part, another folder).
bool CheckServedPath(const std::string& path, const std::string& suffix, std::string& error);

// What a script's "# args:" line asks of a browser run.
struct BrowserScriptArgs {
  std::string scene;             // a scene name of data/scenes or a served .json ("": default)
  std::string settings;          // a served settings file ("": the packaged data/settings.json)
  std::optional<uint64_t> seed;  // seed of the service simulations
  bool offline = false;          // start with the network unreachable
};

// Reads the "# args:" line of a script's text (the first such line; none is no arguments).
// --scene, --settings, --seed, --offline apply; --headless is accepted (a browser script's
// frames advance by the script's frame time as headless ones do); anything else is refused.
bool ParseBrowserScriptArgs(const std::string& text, BrowserScriptArgs& args, std::string& error);

// Commands that cannot work in the browser: "" when `command` can, else why not.
std::string BrowserUnavailableReason(const std::string& command);

// Downloads a served path (relative to the page) to the same relative path under the local
// folder; false when it cannot be fetched.
using FetchServedFile = std::function<bool(const std::string& path)>;

// Fetches the script at `path` into `localRoot` (the folder the run's relative paths start
// from), parses it, reads its "# args:", refuses commands the browser cannot run (with the
// line), and fetches the files it names. False with "script PATH[:LINE]: message".
bool PrepareBrowserScript(const std::string& path, const std::string& localRoot,
                          const FetchServedFile& fetch, qa::Script& script, BrowserScriptArgs& args,
                          std::string& error);

// The page side (browser build only, app/WebScriptPage.cpp).
// Fetches a served path into the page's in-memory files under `localRoot`.
bool FetchServedToLocal(const std::string& path, const std::string& localRoot);
// Lets the page run its pending work (a fetch's progress, the driver's calls) and returns.
void YieldToPage();
// Waits (at most a few seconds) until the saved data's write-back to IndexedDB is done, so
// that a next page load (a second launch) finds it.
void WaitForSavedData();
// The result for the page and its test driver: window.nhState.script ("passed" / "failed"),
// window.nhState.scriptError (the failing line), an element <output id="nh-script"
// data-result="passed|failed"> and the console line "script PATH: passed|failed".
void ReportBrowserScript(const std::string& path, bool passed, const std::string& errorLine);

}  // namespace app
