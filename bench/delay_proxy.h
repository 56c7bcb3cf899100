#pragma once
// A delaying TCP proxy of the benchmarks' own, a distant link on one machine: it listens on
// 127.0.0.1 only (a port the system picks), forwards each connection to a server's Unix socket and
// holds every chunk of bytes for half the round trip in each direction, in order. Bounded: at most
// kMaxConnections at a time (more are closed at once), and it stops by itself after `lifetime`,
// or when it goes, cutting the connections it forwards.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace oe::bench {

class DelayProxy {
 public:
  static constexpr int kMaxConnections = 16;
  using Clock = std::chrono::steady_clock;

  DelayProxy(std::string unixSocket, std::chrono::microseconds oneWay, std::chrono::seconds lifetime)
      : target_(std::move(unixSocket)), oneWay_(oneWay), deadline_(Clock::now() + lifetime) {
    if (target_.size() >= sizeof(sockaddr_un{}.sun_path)) throw std::runtime_error("the socket path is too long");
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error(std::string("the delaying proxy cannot listen: ") + std::strerror(errno));
    port_ = ntohs(a.sin_port);
    accepting_ = std::thread([this] { acceptLoop(); });
  }
  ~DelayProxy() {
    stop_ = true;
    accepting_.join();  // first: no connection is added after it
    for (const auto& p : pipes_) p->wake();
    for (std::thread& t : threads_) t.join();
    ::close(listen_);
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }

 private:
  // One direction of a connection: a reader takes chunks as they come, a writer sends each when
  // its time is due. Each end's descriptor is shared by the two directions of its connection.
  struct Pipe {
    std::shared_ptr<int> from, to;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<Clock::time_point, std::string>> queue;  // an empty chunk: the end
    void push(Clock::time_point due, std::string bytes) {
      {
        std::lock_guard<std::mutex> l(m);
        queue.emplace_back(due, std::move(bytes));
      }
      cv.notify_one();
    }
    void wake() { cv.notify_all(); }
  };

  bool stopping() const { return stop_ || Clock::now() >= deadline_; }

  void acceptLoop() {
    while (!stopping()) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (connections_ >= kMaxConnections) {
        ::close(client);
        continue;
      }
      const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un u{};
      u.sun_family = AF_UNIX;
      std::memcpy(u.sun_path, target_.c_str(), target_.size() + 1);
      if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      const int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // Each descriptor is closed when the last of the four threads using it ends.
      const auto closer = [](int* fd) {
        ::close(*fd);
        delete fd;
      };
      std::shared_ptr<int> c(new int(client), closer), s(new int(server), closer);
      connections_ += 1;
      for (auto [from, to] : {std::pair{c, s}, std::pair{s, c}}) {
        auto pipe = std::make_shared<Pipe>();
        pipe->from = from;
        pipe->to = to;
        pipes_.push_back(pipe);
        threads_.emplace_back([this, pipe] { read(*pipe); });
        threads_.emplace_back([this, pipe] { write(*pipe); });
      }
    }
  }

  void read(Pipe& p) {
    char buf[65536];
    while (!stopping()) {
      pollfd f{*p.from, POLLIN, 0};
      if (::poll(&f, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(*p.from, buf, sizeof buf, 0);
      if (n <= 0) break;
      p.push(Clock::now() + oneWay_, std::string(buf, static_cast<std::size_t>(n)));
    }
    p.push(Clock::now() + oneWay_, std::string());
  }

  void write(Pipe& p) {
    std::unique_lock<std::mutex> l(p.m);
    while (true) {
      p.cv.wait_for(l, std::chrono::milliseconds(50), [&] { return !p.queue.empty() || stop_; });
      if (stop_ || Clock::now() >= deadline_) break;
      if (p.queue.empty()) continue;
      const auto due = p.queue.front().first;
      if (Clock::now() < due) {
        p.cv.wait_until(l, due, [&] { return stop_.load(); });
        continue;
      }
      std::string bytes = std::move(p.queue.front().second);
      p.queue.pop_front();
      if (bytes.empty()) break;  // the other side ended
      l.unlock();
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(*p.to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
      }
      l.lock();
    }
    ::shutdown(*p.to, SHUT_WR);
  }

  std::string target_;
  std::chrono::microseconds oneWay_;
  Clock::time_point deadline_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread accepting_;
  // Added to by the accept loop alone, read by the destructor once that loop has ended.
  std::vector<std::shared_ptr<Pipe>> pipes_;
  std::vector<std::thread> threads_;
};

}  // namespace oe::bench
