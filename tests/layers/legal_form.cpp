// A module source as every module may write it: a form of runtime objects with an event method.
// Compiles against the link interface of each of the five modules.

#include "runtime/form.h"
#include "runtime/runtime.h"

void registerProbe(oe::runtime::Runtime& rt) {
  rt.registerFormBuilder("Probe", [](oe::runtime::FormObject& f) {
    f.setTitle("Probe");
    f.onOpen([](oe::runtime::Event&) {});
  });
}
