// The browser build's page: what the game needs from the browser beyond SDL2 (built with
// emscripten and Asyncify; browser build only).
// - The frame loop waits for the page's next animation frame (or a short timeout while the
//   page is hidden, so that hidden/visible events are still handled).
// - The player's data folder lives in IndexedDB through emscripten's IDBFS: loaded once before
//   the game starts, written back after every prefs save. Each write-back is one IndexedDB
//   transaction, so a tab closed during it leaves the old or the new files, never a mix.
// - URL parameters, the page's size in CSS pixels, and files fetched from beside the page.
// - State for the page and its tests (window.nhState): "phase", "scene", "script" result.
#pragma once

#include <optional>
#include <string>

namespace web {

void WaitForNextFrame();

// Mounts IDBFS at `folder` and loads what IndexedDB holds into it; false with `error`.
bool MountPersistentFolder(const std::string& folder, std::string& error);
// Writes the mounted folder back to IndexedDB (queued after one in flight).
void PersistFolder();

std::optional<std::string> QueryParameter(const std::string& name);
int PageWidth();
int PageHeight();
// Downloads `url` (relative to the page) into the in-memory file `path`; false on failure.
bool FetchToFile(const std::string& url, const std::string& path);

void ReportState(const std::string& key, const std::string& value);

}  // namespace web
