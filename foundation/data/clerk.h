#pragma once
// The clerk: one person at one application, with one session on the store.
//
// A Clerk is the engine Session of one clerk, bound to that clerk's form runtime: every data model
// of the runtime's forms, and every cursor their methods open through it, works under this clerk's
// record locks. Several clerks may live in one process (tests), each bound to a runtime of its own;
// which form belongs to which clerk follows from the form's runtime, never from which was made last.

#include "engine/store.h"
#include "runtime/runtime.h"

namespace oe::data {

class Clerk : public runtime::Runtime::Binding {
 public:
  explicit Clerk(engine::Store& store);
  Clerk(const Clerk&) = delete;
  Clerk& operator=(const Clerk&) = delete;

  engine::Store& store() { return store_; }
  engine::Session& session() { return session_; }

  // This clerk works at `rt`: the data models of rt's forms work in this clerk's session.
  // REQUIRES: rt ends (or its forms close) before this clerk does: make the Clerk first.
  void workAt(runtime::Runtime& rt) { rt.bind(*this); }
  // The clerk `rt` works for. REQUIRES: one was bound (workAt); throws std::logic_error otherwise.
  static Clerk& of(const runtime::Runtime& rt);

 private:
  engine::Store& store_;
  engine::Session session_;
};

}  // namespace oe::data
