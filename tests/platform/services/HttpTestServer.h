// A small HTTP/1.1 server on 127.0.0.1 for the remote configuration tests: every request is
// recorded (request line and headers) and answered by the test's handler with a raw reply,
// sent at once or trickled one byte at a time. One connection at a time, closed after each
// reply; it stops with the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HttpAnswer {
  std::string raw;        // the whole reply: status line, headers, body
  int trickleMillis = 0;  // > 0: one byte per this many milliseconds
  bool hold = false;      // never answer (the connection stays open until the server stops)
};

// "HTTP/1.1 <status>" with the given extra header lines and the body, Content-Length set.
inline std::string Reply(const std::string& status, const std::string& body,
                         const std::string& headers = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

class HttpTestServer {
 public:
  using Handler = std::function<HttpAnswer(const std::string& path, const std::string& request)>;
  explicit HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpTestServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string Url(const std::string& path = "/config.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Requests() const { return requests_; }
  std::vector<std::string> Recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  void Serve() {
    std::vector<int> held;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string path;
      size_t sp = request.find(' ');
      if (sp != std::string::npos)
        path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
      {
        std::lock_guard lock(mutex_);
        recorded_.push_back(request);
      }
      ++requests_;
      HttpAnswer answer = handler_(path, request);
      if (answer.hold) {
        held.push_back(c);
        continue;
      }
      if (answer.trickleMillis > 0) {
        for (size_t i = 0; i < answer.raw.size() && !stop_; ++i) {
          if (::send(c, answer.raw.data() + i, 1, MSG_NOSIGNAL) != 1) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(answer.trickleMillis));
        }
      } else {
        (void)::send(c, answer.raw.data(), answer.raw.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
    for (int c : held) ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<std::string> recorded_;
  std::thread thread_;
};

}  // namespace testsupport
