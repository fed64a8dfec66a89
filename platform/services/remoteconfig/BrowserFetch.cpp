/*
 * Downloads one URL through the Emscripten fetch API and hands the result to a callback.
 * BrowserFetch moves the callback and limits into a heap-allocated Pending that travels as
 * userData; both completion handlers end in Finish, which takes ownership back and calls done.
 * gInFlight falls before done runs, so done sees a count without its own request.
 */
#include "platform/services/remoteconfig/BrowserFetch.h"

#include <emscripten/fetch.h>

#include <cstring>
#include <memory>

namespace services::remoteconfig {

namespace {

int gInFlight = 0;

struct Pending {
  BrowserFetchDone done;
  int64_t maxBytes = 0;
  double timeoutSeconds = 0;
};

void Finish(emscripten_fetch_t* fetch, bool ok) {
  std::unique_ptr<Pending> p(static_cast<Pending*>(fetch->userData));
  --gInFlight;
  std::string body, error;
  if (ok && static_cast<int64_t>(fetch->numBytes) > p->maxBytes) {
    ok = false;
    error = "payload larger than " + std::to_string(p->maxBytes) + " bytes";
  } else if (ok) {
    body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
  } else if (fetch->status == 0) {
    // No HTTP answer: unreachable, refused, or the timeout ran out.
    error = "fetch failed: no answer within " +
            std::to_string(static_cast<int>(p->timeoutSeconds)) +
            " s or the server could not be reached";
  } else {
    // Success codes other than 200 end here too: a 204 arrives with ok false and gives "HTTP 204".
    error = "fetch failed: HTTP " + std::to_string(fetch->status);
  }
  // Closing releases the fetch and its data, so the body is copied first. done runs last and may
  // start another fetch.
  emscripten_fetch_close(fetch);
  if (p->done) p->done(ok, std::move(body), std::move(error));
}

void OnSuccess(emscripten_fetch_t* fetch) {
  // A redirect or any answer other than 200 is a failure, as on the desktop.
  Finish(fetch, fetch->status == 200);
}
void OnError(emscripten_fetch_t* fetch) { Finish(fetch, false); }

}  // namespace

void BrowserFetch(const std::string& url, double timeoutSeconds, int64_t maxBytes,
                  BrowserFetchDone done) {
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(timeoutSeconds * 1000);
  attr.onsuccess = OnSuccess;
  attr.onerror = OnError;
  attr.userData = new Pending{std::move(done), maxBytes, timeoutSeconds};
  ++gInFlight;
  if (!emscripten_fetch(&attr, url.c_str())) {
    --gInFlight;
    std::unique_ptr<Pending> p(static_cast<Pending*>(attr.userData));
    if (p->done) p->done(false, {}, "fetch failed: the request could not be started");
  }
}

int BrowserFetchesInFlight() { return gInFlight; }

}  // namespace services::remoteconfig
