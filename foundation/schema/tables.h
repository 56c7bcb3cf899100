#pragma once
// The order-entry tables: names, fields in their fixed positions, keys.
//
// Eleven native tables live in the store (the shop's ten, and DELIVERY: the delivery notes
// received); the zip-code table is the DBF file pair Zipcodes.dbf /
// Zipcodes.mdx (tag ZIP) in the data folder. Field positions are fixed: forms bind to them and
// the counters and some lookups address field 1 by number.

#include "engine/catalog.h"

namespace oe::schema {

// The eleven native tables, in the order they are created.
const engine::Catalog& catalog();

}  // namespace oe::schema
