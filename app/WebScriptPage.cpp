// The page side of the browser build's session scripts (app/WebScript.h): fetching the served
// files, waiting for the saved data to reach IndexedDB, and the result for the test driver.
#include <emscripten.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/WebScript.h"
#include "platform/web/WebPage.h"

namespace {

// clang-format off
EM_ASYNC_JS(void, nh_wait_saved_data, (), {
  // The prefs write-back queue of platform/web/WebPage.cpp (Module.nhPersist), if any.
  const end = performance.now() + 5000;
  while (performance.now() < end) {
    const s = Module.nhPersist;
    if (!s || (!s.busy && !s.again)) return;
    await new Promise(resolve => setTimeout(resolve, 20));
  }
  console.warn("script: the saved data's write-back to IndexedDB did not finish in 5 s");
});

EM_ASYNC_JS(void, nh_yield_to_page, (), { await new Promise(resolve => setTimeout(resolve, 0)); });

EM_JS(void, nh_report_script, (const char* path, int passed, const char* errorLine), {
  const result = passed ? "passed" : "failed";
  window.nhState = window.nhState || {};
  window.nhState.scriptError = UTF8ToString(errorLine);
  let out = document.getElementById("nh-script");
  if (!out) {
    out = document.createElement("output");
    out.id = "nh-script";
    out.hidden = true;
    document.body.appendChild(out);
  }
  out.dataset.result = result;
  out.textContent = "script " + UTF8ToString(path) + ": " + result;
  window.nhState.script = result;  // last: the driver reads the rest once this is set
});
// clang-format on

}  // namespace

namespace app {

bool FetchServedToLocal(const std::string& path, const std::string& localRoot) {
  const std::filesystem::path local = std::filesystem::path(localRoot) / path;
  std::error_code ec;
  std::filesystem::create_directories(local.parent_path(), ec);
  return !ec && web::FetchToFile(path, local.string());
}

void WaitForSavedData() { nh_wait_saved_data(); }

void YieldToPage() { nh_yield_to_page(); }

void ReportBrowserScript(const std::string& path, bool passed, const std::string& errorLine) {
  std::printf("script %s: %s\n", path.c_str(), passed ? "passed" : "failed");
  std::fflush(stdout);
  nh_report_script(path.c_str(), passed ? 1 : 0, errorLine.c_str());
}

}  // namespace app
