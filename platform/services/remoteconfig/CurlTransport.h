// The desktop transport of the remote configuration fetch: one HTTP(S) GET with libcurl
// (blocking; run it on a worker thread). Connect and total timeouts, a low-speed limit, a size
// cap kept while reading, conditional request headers, and at most a few redirects of the same
// scheme (never to another scheme such as file://). Only the final reply's status, validators
// and body are returned; what counts as a good fetch is the caller's rule.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace services::remoteconfig {

struct HttpRequest {
  std::string url;
  std::string ifNoneMatch;      // sent as If-None-Match when not empty
  std::string ifModifiedSince;  // sent as If-Modified-Since when not empty
};

struct HttpReply {
  bool completed = false;  // a whole reply arrived (any status)
  long status = 0;         // HTTP status of the final reply
  std::string body;
  std::string etag, lastModified, cacheControl;  // headers of the final reply
  std::string error;                             // why no whole reply arrived
  int64_t bytes = 0;                             // bytes received, headers included
  double seconds = 0;                            // the transfer's duration as libcurl measured it
};

// Limits of one transfer (from the remote configuration settings).
struct TransferLimits {
  double connectTimeoutSeconds = 5;
  double totalTimeoutSeconds = 10;
  double lowSpeedBytesPerSecond = 256;  // 0: no low-speed limit
  double lowSpeedSeconds = 5;
  int64_t maxPayloadBytes = 65536;
};

constexpr int kMaxRedirects = 3;

// `cancel` set from another thread aborts the transfer. libcurl is loaded (and initialised)
// at the first call; when it cannot be loaded the reply carries the reason and is not
// completed, like a failed transfer.
HttpReply CurlGet(const HttpRequest& request, const TransferLimits& limits,
                  std::atomic<bool>& cancel);

}  // namespace services::remoteconfig
