#pragma once
// A link to the test server that a test can cut, as a pulled cable or a router that drops a branch
// office does: a TCP proxy on 127.0.0.1 (a port the system picks) that forwards each connection to
// the server's Unix socket until it is cut. A cut link forwards nothing more in either direction
// and closes nothing: the clerk and the server each keep a connection on which nothing arrives (no
// reset, no end of stream), until this goes, which closes them all. The proxy is a process of its
// own, so that a test may fork clerks while it forwards (a fork beside a running thread can leave
// the child stuck on a lock that thread held).

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace oe::testing {

class CutLink {
 public:
  // `conninfo`: the server's connection string, which names its socket folder (host=/folder).
  // ok() is false when it does not, or the proxy cannot listen; whyNot() says why.
  explicit CutLink(const std::string& conninfo);
  ~CutLink();
  CutLink(const CutLink&) = delete;
  CutLink& operator=(const CutLink&) = delete;

  bool ok() const { return proxy_ > 0; }
  const std::string& whyNot() const { return whyNot_; }
  // The same connection string through this link (TCP to the proxy, no SSL).
  const std::string& conninfo() const { return through_; }

  // Cuts every connection now; connections made later get no answer either.
  void cut();
  // Cuts the link while the clerk's next round trip is on its way: the server gets all of it but
  // its last byte (what the clerk sends at once comes as one piece here).
  void cutInsideNextRoundTrip();
  // How many connections were cut so far.
  int connectionsCut();

 private:
  struct Connection;
  // The proxy's side.
  [[noreturn]] void serve(int listen, int control);
  void accept(int listen);
  void forward(Connection& c, bool fromClient);
  void obey(int control);
  // The test's side: a command to the proxy, and its answer once it is in force.
  int ask(const std::string& command);

  std::string socket_, through_, whyNot_;
  pid_t proxy_ = -1;
  int control_ = -1;
  // The proxy's own state.
  std::vector<std::unique_ptr<Connection>> connections_;
  bool cutAll_ = false, cutInside_ = false, stop_ = false;
  int cutCount_ = 0;
};

}  // namespace oe::testing
