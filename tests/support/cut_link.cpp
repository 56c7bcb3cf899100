/*
 * Runs a small proxy between a test's clerks and the PostgreSQL server, so that the test can
 * silence a connection without closing it. The constructor opens a loopback listener and a control
 * socket pair, then forks: the child stays in serve(), the parent keeps the other end of the pair.
 * Each public command goes through ask() to obey() in the child, which changes its state and
 * answers with the number of connections cut. The connections and cut flags change in the child's
 * memory, so the parent has to ask for them.
 */
#include "cut_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace oe::testing {

namespace {

// The value of `key` in a keyword=value connection string (no quoting: the tests' own strings).
std::string valueOf(const std::string& conninfo, const std::string& key) {
  // Words are split at whitespace and the first match wins: with "host=/tmp/pg port=5433", the key
  // "port" gives "5433". A missing key gives an empty string.
  std::istringstream in(conninfo);
  for (std::string word; in >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return {};
}

bool sendAll(int fd, const char* bytes, std::size_t n) {
  // send() may take part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished peer an error
  // return instead of a SIGPIPE that would end the proxy.
  for (std::size_t sent = 0; sent < n;) {
    const ssize_t k = ::send(fd, bytes + sent, n - sent, MSG_NOSIGNAL);
    if (k <= 0) return false;
    sent += static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

// One clerk's connection: both ends.
struct CutLink::Connection {
  // -1 marks an end not opened yet. Either flag takes the connection out of polling, but the
  // descriptors stay open until the destructor runs.
  int client = -1, server = -1;
  bool cut = false, closed = false;
  ~Connection() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
};

CutLink::CutLink(const std::string& conninfo) {
  const std::string folder = valueOf(conninfo, "host");
  const std::string port = valueOf(conninfo, "port").empty() ? "5432" : valueOf(conninfo, "port");
  // PostgreSQL's naming for its Unix socket: host=/tmp/pg and port=5433 give
  // /tmp/pg/.s.PGSQL.5433.
  socket_ = folder + "/.s.PGSQL." + port;
  // The path must be shorter than sun_path, because accept() copies it together with its
  // terminating zero.
  if (folder.empty() || folder[0] != '/' || socket_.size() >= sizeof(sockaddr_un{}.sun_path)) {
    whyNot_ = "the server's connection string names no socket folder: " + conninfo;
    return;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int pair[2] = {-1, -1};
  // The port is still 0 at bind(), so the system picks one and getsockname() reads it back into
  // `a`. SOCK_SEQPACKET keeps message boundaries, so one recv() takes exactly one command or
  // answer.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    whyNot_ = std::string("the link cannot listen: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  std::istringstream in(conninfo);
  for (std::string word; in >> word;)
    if (word.rfind("host=", 0) != 0 && word.rfind("port=", 0) != 0) through_ += word + " ";
  // Encryption is switched off so that no negotiation comes ahead of the clerk's own messages.
  through_ += "host=127.0.0.1 port=" + std::to_string(ntohs(a.sin_port)) + " sslmode=disable gssencmode=disable";
  proxy_ = ::fork();
  if (proxy_ == 0) {
    // The test's own connections are not the proxy's to keep open.
    for (int other = 3; other < 1024; ++other)
      if (other != fd && other != pair[1]) ::close(other);
    serve(fd, pair[1]);
  }
  ::close(fd);
  ::close(pair[1]);
  // With the proxy's end closed on this side, ask() sees end of stream instead of waiting forever
  // if the proxy dies.
  control_ = pair[0];
  if (proxy_ < 0) whyNot_ = std::string("the link's proxy cannot start: ") + std::strerror(errno);
}

CutLink::~CutLink() {
  // Waiting for the child both reaps it and ensures that its sockets are closed when the
  // destructor returns.
  if (proxy_ > 0) {
    ask("stop");
    ::waitpid(proxy_, nullptr, 0);
  }
  if (control_ >= 0) ::close(control_);
}

int CutLink::ask(const std::string& command) {
  char answer[32] = {};
  // Blocks until the proxy has answered, so a cut is in force when the caller goes on. The last
  // byte of `answer` stays zero to end the text for atoi().
  if (::send(control_, command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size()) ||
      ::recv(control_, answer, sizeof answer - 1, 0) <= 0)
    return -1;
  return std::atoi(answer);
}

void CutLink::cut() { ask("cut"); }

void CutLink::cutInsideNextRoundTrip() { ask("inside"); }

// obey() has no branch for "count": it changes nothing and just answers with the number.
int CutLink::connectionsCut() { return ask("count"); }

void CutLink::serve(int listen, int control) {
  while (!stop_) {
    std::vector<pollfd> fds{{control, POLLIN, 0}};
    std::vector<std::pair<Connection*, bool>> of;  // each end polled: its connection, whether the clerk's
    if (!cutAll_) fds.push_back({listen, POLLIN, 0});
    // Connection ends start at this index: with the listener polled it is 2, so fds[2] and fds[3]
    // belong to of[0] and of[1]. Once all is cut, the listener is left out; new clients can still
    // reach its backlog but are not accepted.
    const std::size_t ends = fds.size();
    for (const auto& c : connections_) {
      if (c->cut || c->closed) continue;
      fds.push_back({c->client, POLLIN, 0});
      of.emplace_back(c.get(), true);
      fds.push_back({c->server, POLLIN, 0});
      of.emplace_back(c.get(), false);
    }
    if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
    if (fds[0].revents) {
      obey(control);  // first: a cut is in force before another byte goes
      continue;
    }
    // accept() may grow connections_ here; the pointers in `of` stay valid because the vector
    // holds unique_ptrs.
    if (ends == 2 && (fds[1].revents & POLLIN)) accept(listen);
    for (std::size_t i = ends; i < fds.size(); ++i) {
      Connection& c = *of[i - ends].first;
      // Checked again because forwarding the first end in this same pass may have cut or closed
      // the connection.
      if (c.cut || c.closed || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      forward(c, of[i - ends].second);
    }
  }
  connections_.clear();
  ::_exit(0);
}

void CutLink::obey(int control) {
  char command[512];
  const ssize_t n = ::recv(control, command, sizeof command, 0);
  // End of stream or an error counts as "stop", so the proxy does not outlive the processes that
  // hold the test's end.
  const std::string c = n > 0 ? std::string(command, static_cast<std::size_t>(n)) : "stop";
  if (c == "stop") {
    stop_ = true;
  } else if (c == "cut") {
    cutAll_ = true;
    for (const auto& k : connections_)
      if (!k->cut && !k->closed) {
        // Connections already cut or closed are skipped, so none is counted twice.
        k->cut = true;
        ++cutCount_;
      }
  } else if (c == "inside") {
    cutInside_ = true;
  }
  const std::string answer = std::to_string(cutCount_);
  ::send(control, answer.data(), answer.size(), MSG_NOSIGNAL);
}

void CutLink::accept(int listen) {
  const int client = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  auto c = std::make_unique<Connection>();
  c->client = client;
  c->server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un u{};
  u.sun_family = AF_UNIX;
  std::memcpy(u.sun_path, socket_.c_str(), socket_.size() + 1);
  // On this early return `c` goes out of scope and closes both ends, so the clerk sees its
  // connection end.
  if (c->server < 0 || ::connect(c->server, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0) return;
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connections_.push_back(std::move(c));
}

void CutLink::forward(Connection& c, bool fromClient) {
  char buf[65536];
  const ssize_t got = ::recv(fromClient ? c.client : c.server, buf, sizeof buf, 0);
  if (got <= 0) {
    // One end went: the other is told, as over a link that works.
    c.closed = true;
    ::shutdown(fromClient ? c.server : c.client, SHUT_WR);
    return;
  }
  // With cutInside_ set, a piece of 40 bytes from a clerk passes on as 39 and its connection is
  // cut. The flag is then cleared, so other connections go on working.
  std::size_t through = static_cast<std::size_t>(got);
  if (fromClient && cutInside_) {
    through -= 1;
    c.cut = true;
    cutInside_ = false;
    ++cutCount_;
  }
  if (!sendAll(fromClient ? c.server : c.client, buf, through)) c.closed = true;
}

}  // namespace oe::testing
