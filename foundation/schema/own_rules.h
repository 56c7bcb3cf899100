#pragma once
// Inside the schema: the tables carry their own-record rules (rules.h) for the engine to ask before
// every write.

#include "engine/catalog.h"

namespace oe::schema {

// `table` with its recordRule set: the words of the first own rule a record breaks, with the repair.
engine::TableDef withOwnRules(engine::TableDef table);

}  // namespace oe::schema
