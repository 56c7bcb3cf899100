// A module source as the modules with tables write it: a data model and a cursor of the clerk's
// session. Compiles against the link interface of customers, parts and orders.

#include "engine/tcursor.h"
#include "data/data_model.h"
#include "runtime/runtime.h"

void registerProbe(oe::runtime::Runtime& rt) {
  rt.registerFormBuilder("Probe", [](oe::runtime::FormObject& f) {
    auto& dm = oe::data::DataModel::create(f);
    auto& parts = dm.master("PARTS");
    dm.bind(f.page(1).field("PartNo", {0, 0, 1000, 300}), parts, 1);
    oe::engine::TCursor tc(dm.session(), "Parts");
    (void)tc.nRecords();
  });
}
