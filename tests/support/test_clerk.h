#pragma once
// One clerk at one application, headless: the clerk's session on a store (data::Clerk), the
// scripted desk through which the clerk sees boxes and answers questions, and the clerk's form
// runtime, which works for this clerk. Several in one process are several clerks, each on a
// session of its own. Made in that order and ended in reverse: the runtime, with its forms, ends
// before the session it works in.
//
// Not for the Qt host's tests: a Host owns its runtime and desk; bind a data::Clerk to it there.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/clerk.h"
#include "engine/store.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::testing {

class TestClerk {
 public:
  // Registers form modules and libraries on a runtime (e.g. registerOrderEntry, a module's own
  // register function).
  using Registration = std::function<void(runtime::Runtime&)>;

  // `forms` run in order on the new runtime. `desk`: a scripted desk of the test's own (one that
  // watches what the clerk sees), else a plain one. REQUIRES: `store` outlives this clerk.
  explicit TestClerk(engine::Store& store, const std::vector<Registration>& forms = {},
                     std::unique_ptr<runtime::ScriptedDesk> desk = nullptr);
  TestClerk(const TestClerk&) = delete;
  TestClerk& operator=(const TestClerk&) = delete;
  virtual ~TestClerk();

  runtime::Runtime& rt() { return rt_; }
  const runtime::Runtime& rt() const { return rt_; }
  runtime::ScriptedDesk& desk() { return *desk_; }
  const runtime::ScriptedDesk& desk() const { return *desk_; }
  data::Clerk& clerk() { return clerk_; }
  engine::Session& session() { return clerk_.session(); }
  engine::Store& store() { return clerk_.store(); }

  // Opens a form by its form name, as the menu library does. Throws std::logic_error, with the last
  // box shown, when it does not open.
  runtime::FormObject& open(std::string_view formName);
  // A click on an object of `form`, as the pointer makes it.
  void click(runtime::FormObject& form, std::string_view path);
  void click(runtime::FormObject& form, runtime::Object& object);
  // Types `text` into `field` and leaves it for `next`, as the clerk does.
  void enter(runtime::Object& field, const std::string& text, runtime::Object& next);

  // Every box shown so far, as "title|text".
  std::vector<std::string> boxes() const;
  // The stop and information boxes shown so far, as "title|text" (questions are answered, and
  // checked, by the desk's script).
  std::vector<std::string> messages() const;
  // The last box shown, blank when none was.
  std::string lastBox() const;

 private:
  data::Clerk clerk_;
  std::unique_ptr<runtime::ScriptedDesk> desk_;
  runtime::Runtime rt_;
};

}  // namespace oe::testing
