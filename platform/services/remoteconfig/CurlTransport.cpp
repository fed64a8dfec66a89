/*
 * Performs one blocking HTTP GET with a libcurl opened at run time. CurlGet takes the function
 * table from Curl() and configures an easy handle; during easyPerform libcurl calls OnHeader,
 * OnBody and OnProgress. The first two fill the reply through a Transfer on CurlGet's stack, the
 * third watches the cancel flag. The result ends as either completed or an error text.
 */
#include "platform/services/remoteconfig/CurlTransport.h"

#include <curl/curl.h>  // types and constants only: the functions come from dlopen
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace services::remoteconfig {

namespace {

// libcurl and the TLS, Kerberos and LDAP libraries it needs are loaded at the first transfer,
// not at start-up: a run that never fetches over HTTP (headless scripts, tests, a file://
// template) never maps them.
struct CurlLibrary {
  bool loaded = false;
  std::string error;  // why it is not loaded
  // The pointers are for use only when loaded is true; after a failure some may be null.
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;
};

// Turns a missing symbol into an error text. Curl() chains the calls with ||, so the first missing
// name is the one reported.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn, std::string& error) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!fn) error = std::string("libcurl has no ") + name;
  return fn != nullptr;
}

// Loads libcurl once (the first caller on any thread does it; the others wait) and runs its
// global initialisation; the library stays loaded for the rest of the process.
const CurlLibrary& Curl() {
  static CurlLibrary lib;
  static std::once_flag once;
  // A failed attempt counts as done too: later callers get the same error and no new attempt is
  // made.
  std::call_once(once, [] {
    void* handle = nullptr;
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"}) {
      // RTLD_LOCAL keeps libcurl's symbols out of the global scope, so the code reaches them
      // through dlsym.
      handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (handle) break;
    }
    if (!handle) {
      const char* why = dlerror();
      lib.error = std::string("libcurl could not be loaded: ") + (why ? why : "not found");
      return;
    }
    std::string& e = lib.error;
    if (!Resolve(handle, "curl_global_init", lib.globalInit, e) ||
        !Resolve(handle, "curl_easy_init", lib.easyInit, e) ||
        !Resolve(handle, "curl_easy_setopt", lib.easySetopt, e) ||
        !Resolve(handle, "curl_easy_perform", lib.easyPerform, e) ||
        !Resolve(handle, "curl_easy_getinfo", lib.easyGetinfo, e) ||
        !Resolve(handle, "curl_easy_cleanup", lib.easyCleanup, e) ||
        !Resolve(handle, "curl_easy_strerror", lib.easyStrerror, e) ||
        !Resolve(handle, "curl_slist_append", lib.slistAppend, e) ||
        !Resolve(handle, "curl_slist_free_all", lib.slistFreeAll, e))
      return;
    if (lib.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      e = "libcurl global initialisation failed";
      return;
    }
    // Set last, so an early return above cannot leave a half-filled table marked as usable.
    lib.loaded = true;
  });
  return lib;
}

// User pointer of the body and header callbacks; the reply it points to has to outlive
// easyPerform.
struct Transfer {
  HttpReply* reply;
  int64_t cap = 0;
  bool oversize = false;
};

// With a cap of 100 and 90 bytes stored, a chunk of 10 is kept and one of 11 ends the transfer.
// Returning less than n makes libcurl stop with a write error, so oversize records the real reason
// for CurlGet.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (static_cast<int64_t>(t->reply->body.size() + n) > t->cap) {
    t->oversize = true;
    return 0;
  }
  t->reply->body.append(data, n);
  return n;
}

// The casts are needed because isspace is undefined for negative char values.
std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Headers of every reply pass here (redirects included): a status line starts a new reply, so
// only the final reply's validators are kept.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string line(data, n);
  // Not reset at a new status line, so the headers of redirects count as well.
  t->reply->bytes += static_cast<int64_t>(n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->reply->etag.clear();
    t->reply->lastModified.clear();
    t->reply->cacheControl.clear();
    t->reply->body.clear();
    return n;
  }
  // The first colon separates name and value; the time of day in a Last-Modified value contains
  // more of them.
  size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
  // Header names are case-insensitive, so ETag and etag have to compare equal.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string value = Trim(line.substr(colon + 1));
  if (name == "etag")
    t->reply->etag = value;
  else if (name == "last-modified")
    t->reply->lastModified = value;
  else if (name == "cache-control")
    t->reply->cacheControl = value;
  return n;
}

// A nonzero result makes libcurl abort, which is how a cancel set elsewhere ends a running
// easyPerform. CurlGet then reports it as a failed fetch.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// A header value must not carry a line break into the request.
bool SafeHeaderValue(const std::string& v) { return v.find_first_of("\r\n") == std::string::npos; }

}  // namespace

HttpReply CurlGet(const HttpRequest& request, const TransferLimits& s, std::atomic<bool>& cancel) {
  HttpReply reply;
  const CurlLibrary& lib = Curl();
  if (!lib.loaded) {
    reply.error = lib.error;
    return reply;
  }
  CURL* curl = lib.easyInit();
  if (!curl) {
    reply.error = "libcurl could not start";
    return reply;
  }
  Transfer t{&reply, s.maxPayloadBytes};
  const bool https = request.url.rfind("https://", 0) == 0;
  lib.easySetopt(curl, CURLOPT_URL, request.url.c_str());
  lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
  // Redirects stay on the scheme of the configured URL.
  lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http");
  // easySetopt is variadic and does not convert its arguments, so these options need a real long,
  // hence 1L and the casts.
  lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easySetopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  // Keeps libcurl from using signals for timeouts, which would disturb a process with several
  // threads.
  lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                 static_cast<long>(s.connectTimeoutSeconds * 1000));
  lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(s.totalTimeoutSeconds * 1000));
  if (s.lowSpeedBytesPerSecond > 0) {
    lib.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(s.lowSpeedBytesPerSecond));
    // The option takes whole seconds. A value of 0.5 would be cut to 0, which turns the check off,
    // so it is raised to 1.
    lib.easySetopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max(1.0, s.lowSpeedSeconds)));
  }
  lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxPayloadBytes));
  lib.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
  lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  lib.easySetopt(curl, CURLOPT_WRITEDATA, &t);
  lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  lib.easySetopt(curl, CURLOPT_HEADERDATA, &t);
  // libcurl calls the progress function only with this set to 0; otherwise cancel would go
  // unnoticed.
  lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  lib.easySetopt(curl, CURLOPT_XFERINFODATA, &cancel);
  curl_slist* headers = nullptr;
  // slistAppend copies the string, so a temporary will do, but the list itself has to live until
  // easyPerform returns.
  if (!request.ifNoneMatch.empty() && SafeHeaderValue(request.ifNoneMatch))
    headers = lib.slistAppend(headers, ("If-None-Match: " + request.ifNoneMatch).c_str());
  if (!request.ifModifiedSince.empty() && SafeHeaderValue(request.ifModifiedSince))
    headers = lib.slistAppend(headers, ("If-Modified-Since: " + request.ifModifiedSince).c_str());
  if (headers) lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = lib.easyPerform(curl);
  lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_off_t down = 0;
  if (lib.easyGetinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down) == CURLE_OK) reply.bytes += down;
  curl_off_t micros = 0;
  if (lib.easyGetinfo(curl, CURLINFO_TOTAL_TIME_T, &micros) == CURLE_OK)
    reply.seconds = micros / 1e6;
  lib.slistFreeAll(headers);
  lib.easyCleanup(curl);
  // Oversize is tested first, as OnBody's abort would otherwise read as a general write error. The
  // libcurl code covers a size announced before the body arrives.
  if (t.oversize || rc == CURLE_FILESIZE_EXCEEDED) {
    reply.error = "payload larger than " + std::to_string(s.maxPayloadBytes) + " bytes";
  } else if (rc != CURLE_OK) {
    reply.error = std::string("fetch failed: ") + lib.easyStrerror(rc);
  } else {
    // Means that the exchange finished, whatever the HTTP status: a 304 or a 404 gets here too, so
    // the caller has to look at status.
    reply.completed = true;
  }
  return reply;
}

}  // namespace services::remoteconfig
