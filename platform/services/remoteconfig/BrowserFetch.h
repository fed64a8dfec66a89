// The browser build's download of the configuration payload: the page's own fetch (a URL
// relative to the page resolves against it), with a total timeout and a size cap. `done` runs
// once on the main loop: (true, body, "") or (false, "", error). Browser build only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace services::remoteconfig {

using BrowserFetchDone = std::function<void(bool ok, std::string body, std::string error)>;

void BrowserFetch(const std::string& url, double timeoutSeconds, int64_t maxBytes,
                  BrowserFetchDone done);

// Requests started and not finished yet (their `done` not run).
int BrowserFetchesInFlight();

}  // namespace services::remoteconfig
