/*
 * Opens a clerk's session on its store, and recovers the clerk from a runtime by downcasting its
 * binding.
 */
#include "data/clerk.h"

#include <stdexcept>

namespace oe::data {

Clerk::Clerk(engine::Store& store) : store_(store), session_(store) {}

Clerk& Clerk::of(const runtime::Runtime& rt) {
  auto* clerk = dynamic_cast<Clerk*>(rt.binding());
  if (!clerk) throw std::logic_error("a data model on a runtime that works for no clerk (Clerk::workAt)");
  return *clerk;
}

}  // namespace oe::data
