// A module source that opens the zip-code table with the xBase reader itself. Must not compile
// against any module's link interface: modules reach the table through a cursor of the engine.

#include "engine/xbase/dbf.h"

void peek(const char* path) { (void)oe::xbase::Table::open(path); }
