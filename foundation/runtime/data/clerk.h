#pragma once
// The clerk: one person at one application, with one session on the store.
//
// A Clerk binds the form runtime of one clerk to that clerk's engine Session, so that every cursor
// a form method opens and every object a data model binds works under the clerk's record locks.
// While a Clerk is constructed it is the current one (as a Runtime is); tests may keep two clerks in
// one process, each with its own Runtime, and make one current with makeCurrent().

#include <memory>

#include "engine/store.h"

namespace oe::data {

class Clerk {
 public:
  explicit Clerk(engine::Store& store);
  ~Clerk();
  Clerk(const Clerk&) = delete;
  Clerk& operator=(const Clerk&) = delete;

  engine::Store& store() { return store_; }
  engine::Session& session() { return session_; }
  void makeCurrent() { current_ = this; }

  // REQUIRES: a Clerk exists.
  static Clerk& current();

 private:
  static Clerk* current_;
  Clerk* previous_;
  engine::Store& store_;
  engine::Session session_;
};

// The current clerk's session: what `TCursor tc(session())` opens its cursors in.
inline engine::Session& session() { return Clerk::current().session(); }

}  // namespace oe::data
