#include "platform/web/WebPage.h"

#include <emscripten.h>

#include <cstdlib>

// The page side (JavaScript inside the module; not C++, so the formatter leaves it alone).

// clang-format off
EM_ASYNC_JS(void, nh_wait_frame, (), {
  await new Promise(resolve => {
    let done = false;
    const go = () => { if (!done) { done = true; resolve(); } };
    requestAnimationFrame(go);
    if (document.hidden) setTimeout(go, 200);  // no animation frames while hidden
  });
});

EM_ASYNC_JS(int, nh_mount_idbfs, (const char* folder), {
  const path = UTF8ToString(folder);
  // Started by the page's start-up code (platform/web/before_main.js) while the program
  // downloaded and compiled: its result.
  if (Module.nhEarlyMount && Module.nhEarlyMount.path === path)
    return await Module.nhEarlyMount.done;
  try {
    FS.mkdirTree(path);
  } catch (e) {
  }
  FS.mount(IDBFS, {}, path);
  return await new Promise(resolve => FS.syncfs(true, err => resolve(err ? 0 : 1)));
});

EM_JS(void, nh_persist, (), {
  // One write-back at a time; a save during one runs another after it.
  const s = Module.nhPersist = Module.nhPersist || {busy: false, again: false, count: 0};
  const run = () => {
    s.busy = true;
    FS.syncfs(false, err => {
      s.busy = false;
      s.count++;
      if (err) console.warn("prefs: IndexedDB write-back failed: " + err);
      if (s.again) { s.again = false; run(); }
    });
  };
  if (s.busy) s.again = true; else run();
});

EM_JS(char*, nh_query, (const char* name), {
  const v = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (v === null) return 0;
  const n = lengthBytesUTF8(v) + 1;
  const p = _malloc(n);
  stringToUTF8(v, p, n);
  return p;
});

EM_JS(int, nh_page_width, (), { return Math.max(1, Math.round(window.innerWidth)); });
EM_JS(int, nh_page_height, (), { return Math.max(1, Math.round(window.innerHeight)); });

EM_ASYNC_JS(int, nh_fetch_file, (const char* url, const char* path), {
  try {
    const r = await fetch(UTF8ToString(url), {cache: "no-store"});
    if (!r.ok) return 0;
    const data = new Uint8Array(await r.arrayBuffer());
    FS.writeFile(UTF8ToString(path), data);
    return 1;
  } catch (e) {
    return 0;
  }
});

EM_JS(void, nh_report, (const char* key, const char* value), {
  window.nhState = window.nhState || {};
  window.nhState[UTF8ToString(key)] = UTF8ToString(value);
  // When each phase began (page milliseconds): the start-up's figures.
  if (UTF8ToString(key) === "phase") {
    window.nhState.phaseAt = window.nhState.phaseAt || {};
    window.nhState.phaseAt[UTF8ToString(value)] = performance.now();
  }
});
// clang-format on

namespace web {

void WaitForNextFrame() { nh_wait_frame(); }

bool MountPersistentFolder(const std::string& folder, std::string& error) {
  if (nh_mount_idbfs(folder.c_str())) return true;
  error = "IndexedDB could not be read into " + folder;
  return false;
}

void PersistFolder() { nh_persist(); }

std::optional<std::string> QueryParameter(const std::string& name) {
  char* v = nh_query(name.c_str());
  if (!v) return std::nullopt;
  std::string out(v);
  std::free(v);
  return out;
}

int PageWidth() { return nh_page_width(); }
int PageHeight() { return nh_page_height(); }

bool FetchToFile(const std::string& url, const std::string& path) {
  return nh_fetch_file(url.c_str(), path.c_str()) != 0;
}

void ReportState(const std::string& key, const std::string& value) {
  nh_report(key.c_str(), value.c_str());
}

}  // namespace web
