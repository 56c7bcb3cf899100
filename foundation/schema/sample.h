#pragma once
// The sample data of a new store, and large deterministic stores for benchmarks.

#include <string>

namespace oe::engine {
class Store;
class Session;
}  // namespace oe::engine

namespace oe::schema {

struct SampleSize {
  int customers = 150;
  int parts = 300;
};

// Fills freshly created tables: vendors, parts, employees, sales representatives and the regions
// whose zip ranges cover 00000 to 99999, customers at real zip codes with the representative of
// their region, a few processed past orders, and the counters at the next free numbers. Deterministic:
// the same size gives the same store. One transaction.
// The Session forms work in the session's transaction (joining one that is open).
void fillSample(engine::Store& store, const SampleSize& size);
void fillSample(engine::Session& session, const SampleSize& size);

// Only the counters' records (an empty store still hands out numbers from 1 and 1001).
void fillEmpty(engine::Store& store);
void fillEmpty(engine::Session& session);

// Parses "customers=N,parts=N" (either part optional). Throws engine::Error(BadValue) on bad text.
SampleSize parseScale(const std::string& text);

}  // namespace oe::schema
