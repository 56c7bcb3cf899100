/*
 * Tracks the current clerk in one static pointer: construction installs the new clerk, and
 * destruction restores its predecessor if it is still current.
 */
#include "runtime/data/clerk.h"

#include <cassert>

namespace oe::data {

Clerk* Clerk::current_ = nullptr;

Clerk::Clerk(engine::Store& store) : previous_(current_), store_(store), session_(store) { current_ = this; }

Clerk::~Clerk() {
  if (current_ == this) current_ = previous_;
}

Clerk& Clerk::current() {
  assert(current_ && "no clerk");
  return *current_;
}

}  // namespace oe::data
