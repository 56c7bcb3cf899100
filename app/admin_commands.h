#pragma once
// The sub-commands of orderentry-admin. Each returns the exit code and writes its messages to the
// streams given; engine failures are thrown (engine::Error) and reported by main.

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/store.h"
#include "schema/rules.h"

namespace oe::admin {

// An order left partly processed: some of its lines applied, the order not processed (a clerk or a
// connection gone in the middle of OK).
struct PartlyProcessed {
  double orderNo = 0;
  std::string custId, age;
  long lines = 0, applied = 0;
};
std::vector<PartlyProcessed> partlyProcessedOrders(engine::Session& session);
// None when no session but the caller's own (none open yet) has the store open: asked before the
// caller opens its session.
schema::ClerksAtWork clerksAtWork(engine::Store& store);

// finish-orders: finishes every partly processed order that no clerk has open (its header lock is
// free), through the same processing as OK, under the same locks and with the same marks, so each
// line and each commission is applied once however often it runs or is stopped. Prints what it did
// with each order; exit 1 when one could not be finished.
int finishOrders(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

int init(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int check(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err);
int lookupZip(const engine::StoreConfig& config, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err);

}  // namespace oe::admin
