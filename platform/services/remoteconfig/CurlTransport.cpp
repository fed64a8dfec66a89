#include "platform/services/remoteconfig/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace services::remoteconfig {

namespace {

struct Transfer {
  HttpReply* reply;
  int64_t cap = 0;
  bool oversize = false;
};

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
  t->reply->bytes += static_cast<int64_t>(n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->reply->etag.clear();
    t->reply->lastModified.clear();
    t->reply->cacheControl.clear();
    t->reply->body.clear();
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  std::string name = line.substr(0, colon);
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

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// A header value must not carry a line break into the request.
bool SafeHeaderValue(const std::string& v) { return v.find_first_of("\r\n") == std::string::npos; }

}  // namespace

HttpReply CurlGet(const HttpRequest& request, const TransferLimits& s, std::atomic<bool>& cancel) {
  HttpReply reply;
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.error = "libcurl could not start";
    return reply;
  }
  Transfer t{&reply, s.maxPayloadBytes};
  const bool https = request.url.rfind("https://", 0) == 0;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
  // Redirects stay on the scheme of the configured URL.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(s.connectTimeoutSeconds * 1000));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(s.totalTimeoutSeconds * 1000));
  if (s.lowSpeedBytesPerSecond > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(s.lowSpeedBytesPerSecond));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1.0, s.lowSpeedSeconds)));
  }
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxPayloadBytes));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);
  curl_slist* headers = nullptr;
  if (!request.ifNoneMatch.empty() && SafeHeaderValue(request.ifNoneMatch))
    headers = curl_slist_append(headers, ("If-None-Match: " + request.ifNoneMatch).c_str());
  if (!request.ifModifiedSince.empty() && SafeHeaderValue(request.ifModifiedSince))
    headers = curl_slist_append(headers, ("If-Modified-Since: " + request.ifModifiedSince).c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_off_t down = 0;
  if (curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down) == CURLE_OK) reply.bytes += down;
  curl_off_t micros = 0;
  if (curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &micros) == CURLE_OK)
    reply.seconds = micros / 1e6;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (t.oversize || rc == CURLE_FILESIZE_EXCEEDED) {
    reply.error = "payload larger than " + std::to_string(s.maxPayloadBytes) + " bytes";
  } else if (rc != CURLE_OK) {
    reply.error = std::string("fetch failed: ") + curl_easy_strerror(rc);
  } else {
    reply.completed = true;
  }
  return reply;
}

}  // namespace services::remoteconfig
